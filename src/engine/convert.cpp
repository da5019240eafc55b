#include "engine/convert.h"

#include "engine/parallel.h"
#include "engine/streaming.h"

namespace trovek {

ConversionReport convert(BlockReader& input, ByteSink& output, unsigned threads,
                         const MalformedLineHandler& onMalformed) {
    if (threads > 1) return runParallelConversion(input, output, threads, onMalformed);
    // The streaming loop writes out before every read: a block's records in
    // one write, as many writes as reads.
    OutputBuffer buffer(output);
    const ConversionReport report = runStreamingConversion(input, buffer, onMalformed);
    buffer.flush();
    return report;
}

}  // namespace trovek
