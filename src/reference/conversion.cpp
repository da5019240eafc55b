#include "reference/conversion.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "reference/byte_stream.h"
#include "reference/line_reader.h"
#include "reference/tokenizer.h"
#include "rules/format.h"

namespace trovek::reference {

ConversionReport runConversion(BlockReader& input, OutputBuffer& output, const MalformedLineHandler& onMalformed) {
    ConversionReport report;
    ByteStream stream(input);
    std::string line;
    while (readRecordLine(line, stream)) {
        ++report.lines;
        if (line.empty()) continue;
        std::optional<Tokenizer> tokenizer;
        try {
            tokenizer.emplace(line, static_cast<unsigned char>(kFieldSeparator));
        } catch (const std::domain_error&) {
            ++report.skippedLines;
            onMalformed(report.lines);
            continue;
        }
        if (tokenizer->count() == 0) continue;
        if (isCommentField(tokenizer->token(0)))
            continue;
        for (std::int32_t i = 0; i < tokenizer->count(); ++i) {
            if (i != 0) output.append(kCsvSeparator);
            output.append(tokenizer->csvField(tokenizer->token(i)));
        }
        output.endRecord();
    }
    return report;
}

}  // namespace trovek::reference
