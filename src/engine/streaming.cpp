#include "engine/streaming.h"

#include <cstdint>

#include "engine/line_cutter.h"
#include "engine/piece_conversion.h"
#include "textio/stop_request.h"

namespace trovek {

ConversionReport runStreamingConversion(BlockReader& input, OutputBuffer& output,
                                        const MalformedLineHandler& onMalformed) {
    ConversionReport report;
    // Malformed lines are numbered from the start of the input, not of the piece.
    const auto numbered = [&report, &onMalformed](std::uint64_t line) { onMalformed(report.lines + line); };
    const auto convert = [&](std::size_t count) {
        const ConversionReport piece = convertPiece(input.available().substr(0, count), output, numbered);
        input.consume(count);
        report.lines += piece.lines;
        report.skippedLines += piece.skippedLines;
    };
    LineCutter cutter;
    for (;;) {
        if (const std::size_t whole = cutter.wholeLines(input); whole != 0) convert(whole);
        output.flush();
        bool more;
        {
            SafePoint safePoint;
            more = input.refill();
        }
        if (!more) break;
    }
    // A last line without a line end.
    if (const std::size_t rest = input.available().size(); rest != 0) convert(rest);
    // A request made while it converted is honoured here, with its record
    // written: the run's last stop point, as the parallel loop's end is.
    output.flush();
    endIfStopHeld();
    return report;
}

}  // namespace trovek
