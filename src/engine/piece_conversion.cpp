#include "engine/piece_conversion.h"

#include <algorithm>
#include <cstdint>

#include "engine/kernels.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "textio/input.h"

namespace trovek {
namespace {

// Room past what a kernel is asked to write, for the whole vectors it stores.
constexpr std::size_t kSlack = BlockReader::kPadding;

// Turns lines, line ends removed, into records, with the kernel set chosen
// when the piece began.
class RecordWriter {
public:
    RecordWriter(const Kernels& kernels, OutputBuffer& output, const MalformedLineHandler& onMalformed)
        : kernels_(kernels), output_(output), onMalformed_(onMalformed) {}

    // Any line, by the field path.
    void convertLine(std::string_view line) {
        ++report_.lines;
        if (kernels_.writeLineFields(line, output_, quoted_) != LineOutcome::Malformed) return;
        ++report_.skippedLines;
        onMalformed_(report_.lines);
    }

    // A plain line (see line_scan.h): its record is the line with FS made a
    // comma and fields that hold a comma enclosed.
    void convertPlainLine(std::string_view line, bool hasComma) {
        ++report_.lines;
        std::size_t done = 0;
        for (std::size_t comma = hasComma ? line.find(kCsvSeparator) : line.npos; comma != line.npos;
             comma = line.find(kCsvSeparator, done)) {
            const std::size_t separatorBefore = line.rfind(kFieldSeparator, comma);
            const std::size_t fieldStart = separatorBefore == line.npos ? 0 : separatorBefore + 1;
            const std::size_t fieldEnd = std::min(line.find(kFieldSeparator, comma), line.size());
            copyRun(line.substr(done, fieldStart - done));
            const std::string_view field = line.substr(fieldStart, fieldEnd - fieldStart);
            char* const out = output_.reserve(field.size() + 2);
            output_.commit(static_cast<std::size_t>(writeCsvField(out, field, kCsvSeparator) - out));
            done = fieldEnd;
        }
        copyRun(line.substr(done));
        output_.endRecord();
    }

    // A run of plain lines without a comma, each ended by CR LF: their
    // records are their bytes with FS made a comma, line ends and all.
    void convertPlainRun(std::string_view lines, std::uint64_t count) {
        report_.lines += count;
        copyRun(lines);
        output_.recordBoundary();
    }

    const ConversionReport& report() const noexcept { return report_; }

private:
    void copyRun(std::string_view bytes) {
        kernels_.copyPlain(bytes.data(), bytes.size(), output_.reserve(bytes.size() + kSlack));
        output_.commit(bytes.size());
    }

    const Kernels& kernels_;
    OutputBuffer& output_;
    const MalformedLineHandler& onMalformed_;
    ConversionReport report_;
    QuotedFields quoted_;
};

}  // namespace

// One scan per line finds its end and tells whether it is plain. Plain lines
// without a comma that end in CR LF, the most common kind, gather into a run
// copied as one; every other line is written on its own.
ConversionReport convertPiece(std::string_view piece, OutputBuffer& output, const MalformedLineHandler& onMalformed) {
    const Kernels& set = kernels();
    RecordWriter writer(set, output, onMalformed);
    const char* const pieceEnd = piece.data() + piece.size();
    std::size_t pos = 0;
    // The lines from runStart to pos form a run for convertPlainRun.
    std::size_t runStart = 0;
    std::uint64_t runLines = 0;
    const auto endRun = [&] {
        if (runLines == 0) return;
        writer.convertPlainRun(piece.substr(runStart, pos - runStart), runLines);
        runLines = 0;
    };
    while (pos < piece.size()) {
        const char* const lineStart = piece.data() + pos;
        const LineScan scan = set.scanLine(lineStart, pieceEnd);
        const char* const lineEnd = lineStart + scan.length;
        if (scan.ended && scan.plain && !scan.hasComma && lineEnd + 1 < pieceEnd && lineEnd[0] == kCR &&
            lineEnd[1] == kLF) {
            if (runLines++ == 0) runStart = pos;
            pos += scan.length + 2;
            continue;
        }
        endRun();
        if (scan.ended && scan.plain)
            writer.convertPlainLine({lineStart, scan.length}, scan.hasComma);
        else
            writer.convertLine({lineStart, scan.length});  // a last line without a line end, too
        pos += scan.length + 1;
        if (scan.ended && lineEnd[0] == kCR && lineEnd + 1 < pieceEnd && lineEnd[1] == kLF) ++pos;
    }
    endRun();
    return writer.report();
}

}  // namespace trovek
