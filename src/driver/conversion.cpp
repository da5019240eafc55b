#include "driver/conversion.h"

#include "driver/messages.h"
#include "engine/convert.h"

namespace trovek {

ConversionReport convertFiling(BlockReader& input, ByteSink& output, const std::string& label, unsigned threads,
                               const KindPatterns* only) {
    const auto onMalformed = [&label](std::uint64_t lineNumber) {
        reportProblem(label, malformedLineReason(lineNumber));
    };
    return convert(input, output, threads, onMalformed, only);
}

int statusOf(const ConversionReport& report) { return report.skippedLines == 0 ? 0 : kExitSkippedLines; }

}  // namespace trovek
