#include "engine/conversion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/interrupts.h"
#include "engine/line_fields.h"
#include "engine/plain_lines.h"
#include "linereader/line_reader.h"
#include "tokenizer/fields.h"
#include "tokenizer/tokenizer.h"

namespace trovek {
namespace {

constexpr char kCommentMarker = '#';

const char* findByte(const char* from, const char* to, char byte) noexcept {
    if (from == to) return to;  // an empty window may have no storage: no null pointer for memchr
    const void* at = std::memchr(from, byte, static_cast<std::size_t>(to - from));
    return at ? static_cast<const char*>(at) : to;
}

// The first CR or LF in [from, to), or nullptr.
const char* findLineEnd(const char* from, const char* to) noexcept {
    const char* first = std::min(findByte(from, to, '\r'), findByte(from, to, '\n'));
    return first == to ? nullptr : first;
}

// Turns one line, line end removed, into at most one CSV record.
class RecordWriter {
public:
    RecordWriter(OutputBuffer& output, const MalformedLineHandler& onMalformed)
        : output_(output), onMalformed_(onMalformed) {}

    // Any line: one pass finds its quoted fields, another writes its record.
    // Reads up to 63 bytes past the line, as the line scan does.
    void convertLine(std::string_view line) {
        ++report_.lines;
        if (writeLineFields(line, output_, quoted_) != LineOutcome::Malformed) return;
        ++report_.skippedLines;
        onMalformed_(report_.lines);
    }

    // A plain line (see plain_lines.h): its record is the line with FS made
    // a comma and fields that hold a comma enclosed, written straight into
    // the output buffer.
    void convertPlainLine(std::string_view line, bool hasComma) {
        ++report_.lines;
        std::size_t done = 0;
        for (std::size_t comma = hasComma ? line.find(kCsvSeparator) : line.npos; comma != line.npos;
             comma = line.find(kCsvSeparator, done)) {
            const std::size_t separatorBefore = line.rfind(kFieldSeparator, comma);
            const std::size_t fieldStart = separatorBefore == line.npos ? 0 : separatorBefore + 1;
            const std::size_t fieldEnd = std::min(line.find(kFieldSeparator, comma), line.size());
            appendPlain(line.substr(done, fieldStart - done));
            output_.append('"');
            output_.append(line.substr(fieldStart, fieldEnd - fieldStart));
            output_.append('"');
            done = fieldEnd;
        }
        appendPlain(line.substr(done));
        output_.endRecord();
    }

    // Plain lines without a comma, each ended by CR LF: their records are
    // their bytes with FS made a comma, line ends and all, copied as one.
    void convertPlainRun(std::string_view lines, std::uint64_t count) {
        report_.lines += count;
        appendPlain(lines);
        output_.recordBoundary();
    }

    const ConversionReport& report() const noexcept { return report_; }

private:
    void appendPlain(std::string_view bytes) {
        copyPlainLine(bytes.data(), bytes.size(), output_.reserve(bytes.size() + 16));
        output_.commit(bytes.size());
    }

    OutputBuffer& output_;
    const MalformedLineHandler& onMalformed_;
    ConversionReport report_;
    QuotedFields quoted_;
};

}  // namespace

namespace {

// How far convertCompleteLines got through a window.
struct WindowProgress {
    std::size_t consumed;  // bytes up to and including the last line end converted
    bool endsInCR;         // that line end is a CR at the very end of the window: an LF may follow
};

// Converts every line that ends inside `window`. The first `searched` bytes
// are known to hold no line end (the start of a line longer than the last
// window), so only the rest is searched for one.
WindowProgress convertCompleteLines(std::string_view window, std::size_t searched, RecordWriter& writer) {
    const char* const windowEnd = window.data() + window.size();
    std::size_t pos = 0;
    // The lines from runStart to pos form a run for convertPlainRun.
    std::size_t runStart = 0;
    std::uint64_t runLines = 0;
    const auto endRun = [&] {
        if (runLines == 0) return;
        writer.convertPlainRun(window.substr(runStart, pos - runStart), runLines);
        runLines = 0;
    };
    for (;;) {
        const char* const lineStart = window.data() + pos;
        const char* lineEnd;
        if (searched <= pos) {
            // Most lines are found, and found plain, by one vector scan.
            const LineScan scan = scanLine(lineStart, windowEnd);
            if (!scan.ended) {
                endRun();
                return {pos, false};
            }
            lineEnd = lineStart + scan.length;
            if (scan.plain && !scan.hasComma && lineEnd + 1 < windowEnd && lineEnd[0] == '\r' && lineEnd[1] == '\n') {
                if (runLines++ == 0) runStart = pos;
                pos += scan.length + 2;
                continue;
            }
            endRun();
            if (scan.plain)
                writer.convertPlainLine({lineStart, scan.length}, scan.hasComma);
            else
                writer.convertLine({lineStart, scan.length});
        } else {
            // The rest of a line longer than one window: find its end only.
            lineEnd = findLineEnd(window.data() + searched, windowEnd);
            if (!lineEnd) return {pos, false};
            writer.convertLine({lineStart, static_cast<std::size_t>(lineEnd - lineStart)});
        }
        pos = static_cast<std::size_t>(lineEnd - window.data()) + 1;
        if (*lineEnd == '\r') {
            if (pos == window.size()) return {pos, true};
            if (window[pos] == '\n') ++pos;
        }
    }
}

}  // namespace

void skipPairedLineFeed(BlockReader& input, bool& lfMayFollow) noexcept {
    const std::string_view window = input.available();
    if (!lfMayFollow || window.empty()) return;
    if (window.front() == '\n') input.consume(1);
    lfMayFollow = false;
}

ConversionReport runConversion(BlockReader& input, OutputBuffer& output, const MalformedLineHandler& onMalformed) {
    RecordWriter writer(output, onMalformed);
    std::size_t searched = 0;   // leading bytes of the window known to hold no line end
    bool lfMayFollow = false;   // a CR ended the last window: an LF opening the next is its pair
    for (;;) {
        skipPairedLineFeed(input, lfMayFollow);
        const std::string_view window = input.available();
        const WindowProgress progress = convertCompleteLines(window, searched, writer);
        input.consume(progress.consumed);
        lfMayFollow = progress.endsInCR;
        searched = window.size() - progress.consumed;

        output.flush();
        bool more;
        {
            SafePoint safePoint;
            more = input.refill();
        }
        if (!more) break;
    }
    // A last line without a line end.
    if (const std::string_view rest = input.available(); !rest.empty()) {
        writer.convertLine(rest);
        input.consume(rest.size());
    }
    return writer.report();
}

ConversionReport convertChunk(std::string_view chunk, OutputBuffer& output, const MalformedLineHandler& onMalformed) {
    RecordWriter writer(output, onMalformed);
    const WindowProgress progress = convertCompleteLines(chunk, 0, writer);
    if (progress.consumed != chunk.size()) writer.convertLine(chunk.substr(progress.consumed));
    return writer.report();
}

ConversionReport runReferenceConversion(BlockReader& input, OutputBuffer& output,
                                        const MalformedLineHandler& onMalformed) {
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
        if (const std::string first = tokenizer->token(0); !first.empty() && first.front() == kCommentMarker)
            continue;
        for (std::int32_t i = 0; i < tokenizer->count(); ++i) {
            if (i != 0) output.append(kCsvSeparator);
            output.append(tokenizer->csvField(tokenizer->token(i), kCsvSeparator));
        }
        output.endRecord();
    }
    return report;
}

}  // namespace trovek
