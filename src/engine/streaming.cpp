#include "engine/streaming.h"

#include <cstdint>
#include <functional>

#include "engine/line_cutter.h"
#include "engine/piece_conversion.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

// The loop itself: `convert` converts the whole lines it is given, `flush`
// writes out what is converted so far.
ConversionReport runLoop(BlockReader& input, const std::function<ConversionReport(std::string_view)>& convert,
                         const std::function<void()>& flush) {
    ConversionReport report;
    const auto convertFirst = [&](std::size_t count) {
        const ConversionReport piece = convert(input.available().substr(0, count));
        input.consume(count);
        report.lines += piece.lines;
        report.skippedLines += piece.skippedLines;
    };
    LineCutter cutter;
    for (;;) {
        if (const std::size_t whole = cutter.wholeLines(input); whole != 0) convertFirst(whole);
        flush();
        bool more;
        {
            SafePoint safePoint;
            more = input.refill();
        }
        if (!more) break;
    }
    // A last line without a line end.
    if (const std::size_t rest = input.available().size(); rest != 0) convertFirst(rest);
    // A request made while it converted is honoured here, with its record
    // written: the run's last stop point, as the parallel loop's end is.
    flush();
    endIfStopHeld();
    return report;
}

}  // namespace

ConversionReport runStreamingConversion(BlockReader& input, OutputBuffer& output,
                                        const MalformedLineHandler& onMalformed, const KindPatterns* only) {
    std::uint64_t linesBefore = 0;
    // Malformed lines are numbered from the start of the input, not of the piece.
    const auto numbered = [&linesBefore, &onMalformed](std::uint64_t line) { onMalformed(linesBefore + line); };
    return runLoop(
        input,
        [&](std::string_view piece) {
            const ConversionReport report = convertPiece(piece, output, numbered, only);
            linesBefore += report.lines;
            return report;
        },
        [&output] { output.flush(); });
}

ConversionReport runStreamingTables(BlockReader& input, TableSink& tables, const TableFormat& format) {
    PieceRows rows;
    return runLoop(
        input,
        [&](std::string_view piece) {
            const ConversionReport report = convertTablePiece(piece, rows, format);
            tables.take(rows);
            rows.clear();  // a long line's rows freed before the reader ends the line
            return report;
        },
        [] {});
}

}  // namespace trovek
