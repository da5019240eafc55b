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
    const bool readAhead = input.readsRegularFile() || input.readsPipe();
    const unsigned threads = readAhead ? std::min(processors, kMaxThreads) : 1;
    if (threads > 1) return runParallelConversion(input, output, threads, onMalformed);
    OutputBuffer buffer(output);
    const ConversionReport report = runStreamingConversion(input, buffer, onMalformed);
    buffer.flush();
    return report;
}

}  // namespace trovek
