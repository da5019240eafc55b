#include "engine/convert.h"

#include <algorithm>
#include <thread>

#include "engine/parallel.h"
#include "engine/streaming.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace trovek {
namespace {

// Reads and writes happen one at a time, so beyond a few converting threads
// the disk sets the pace; each thread also holds about a megabyte of buffers.
constexpr unsigned kMaxThreads = 8;

}  // namespace

unsigned usableProcessors() noexcept {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

ConversionReport convert(BlockReader& input, ByteSink& output, unsigned processors,
                         const MalformedLineHandler& onMalformed) {
    unsigned threads = 1;
    if (input.readsRegularFile())
        threads = std::min(processors, kMaxThreads);
    else if (input.readsPipe() && processors > 2)
        // The pipe's writer needs a processor too: on two, converting on both
        // measured 16-21% slower than streaming on one (cat f | trovek -).
        threads = std::min(processors - 1, kMaxThreads);
    if (threads > 1) return runParallelConversion(input, output, threads, onMalformed);
    // The streaming loop writes out before every read: a block's records in
    // one write, as many writes as reads, which a smaller threshold would
    // only split.
    OutputBuffer buffer(output, OutputBuffer::kNeverFlush);
    const ConversionReport report = runStreamingConversion(input, buffer, onMalformed);
    buffer.flush();
    return report;
}

}  // namespace trovek
