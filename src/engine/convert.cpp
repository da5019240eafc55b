#include "engine/convert.h"

#include "engine/parallel.h"
#include "engine/streaming.h"

namespace trovek {

ConversionReport convert(BlockReader& input, ByteSink& output, unsigned threads,
                         const MalformedLineHandler& onMalformed, const KindPatterns* only) {
    if (threads > 1) return runParallelConversion(input, output, threads, onMalformed, nullptr, only);
    // The streaming loop writes out before every read: a block's records in
    // one write, as many writes as reads.
    OutputBuffer buffer(output);
    const ConversionReport report = runStreamingConversion(input, buffer, onMalformed, only);
    buffer.flush();
    return report;
}

ConversionReport convertToTables(BlockReader& input, TableSink& tables, const TableFormat& format, unsigned threads) {
    if (threads > 1) return runParallelTables(input, tables, format, threads);
    return runStreamingTables(input, tables, format);
}

}  // namespace trovek
