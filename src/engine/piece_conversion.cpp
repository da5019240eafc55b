#include "engine/piece_conversion.h"

#include <algorithm>
#include <cstdint>

#include "engine/kernels.h"
#include "engine/table_rows.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "textio/block_reader.h"

namespace trovek {
namespace {

// Room past what a kernel is asked to write, for the whole vectors it stores.
constexpr std::size_t kSlack = BlockReader::kPadding;

// Turns lines, line ends removed, into records, with the kernel set chosen
// when the piece began.
class RecordWriter {
public:
    RecordWriter(const Kernels& kernels, OutputBuffer& output, QuotedFields& quoted,
                 const MalformedLineHandler& onMalformed)
        : kernels_(kernels), output_(output), quoted_(quoted), onMalformed_(onMalformed) {}

    // Any line, by the field path.
    void convertLine(std::string_view line, const LineScan& scan) {
        ++report_.lines;
        if (kernels_.writeLineFields(line, output_, quoted_, scan) != LineOutcome::Malformed) return;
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
            output_.commit(static_cast<std::size_t>(writeCsvField(out, field) - out));
            done = fieldEnd;
        }
        copyRun(line.substr(done));
        output_.endRecord();
    }

    // The lines that begin `bytes` and that a run takes (see plain_lines.h),
    // in one pass; returns the bytes taken.
    std::size_t convertPlainLines(std::string_view bytes) {
        char* const out = output_.reserve(bytes.size() + kSlack);
        const PlainRun run = kernels_.copyPlainLines(bytes.data(), bytes.data() + bytes.size(), out);
        if (run.lines == 0) return 0;
        output_.commit(run.length);
        report_.lines += run.lines;
        return run.length;
    }

    // A line left out.
    void skipLine() noexcept { ++report_.lines; }

    const ConversionReport& report() const noexcept { return report_; }

private:
    void copyRun(std::string_view bytes) {
        kernels_.copyPlain(bytes.data(), bytes.size(), output_.reserve(bytes.size() + kSlack));
        output_.commit(bytes.size());
    }

    const Kernels& kernels_;
    OutputBuffer& output_;
    QuotedFields& quoted_;
    const MalformedLineHandler& onMalformed_;
    ConversionReport report_;
};

}  // namespace

// Runs of plain lines go through in one pass; each line that ends a run is
// scanned and written on its own, by the plain path when it is plain (with a
// comma, say, or without CR LF) and by the field path otherwise. A run is
// tried only after a plain line: where lines that need the field path are
// common, a run tried right after one would often stop at once, and the
// stride it read be read again by the line's own scan.
ConversionReport convertPiece(std::string_view piece, OutputBuffer& output, const MalformedLineHandler& onMalformed,
                              const KindPatterns* only) {
    const Kernels& set = kernels();
    // Kept from piece to piece, so that its storage is allocated once a
    // thread, not once a piece: pieces are small where input comes in small
    // reads.
    thread_local QuotedFields quoted;
    RecordWriter writer(set, output, quoted, onMalformed);
    const char* const pieceEnd = piece.data() + piece.size();
    std::size_t pos = 0;
    // A run of plain lines cannot leave some out: with kinds to keep, every
    // line is looked at on its own.
    bool lastWasPlain = only == nullptr;
    while (pos < piece.size()) {
        if (lastWasPlain) {
            pos += writer.convertPlainLines(piece.substr(pos));
            if (pos == piece.size()) break;
        }
        const char* const lineStart = piece.data() + pos;
        const LineScan scan = set.scanLine(lineStart, pieceEnd);
        const char* const lineEnd = lineStart + scan.length;
        lastWasPlain = scan.ended && scan.plain && only == nullptr;
        if (only != nullptr && !kindKept({lineStart, scan.length}, *only))
            writer.skipLine();
        else if (scan.ended && scan.plain)
            writer.convertPlainLine({lineStart, scan.length}, scan.hasComma);
        else
            writer.convertLine({lineStart, scan.length}, scan);  // a last line without a line end, too
        pos += scan.length + 1;
        if (scan.ended && lineEnd[0] == kCR && lineEnd + 1 < pieceEnd && lineEnd[1] == kLF) ++pos;
    }
    return writer.report();
}

}  // namespace trovek
