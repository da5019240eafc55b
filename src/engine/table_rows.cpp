#include "engine/table_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/kernels.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "rules/table_text.h"
#include "textio/block_reader.h"

namespace trovek {
namespace {

// Room past what a kernel is asked to write, for the whole vectors it stores.
constexpr std::size_t kSlack = BlockReader::kPadding;

std::string_view trimmed(std::string_view field) noexcept {
    std::size_t begin = 0, end = field.size();
    while (begin < end && isFieldSpace(field[begin])) ++begin;
    while (end > begin && isFieldSpace(field[end - 1])) --end;
    return field.substr(begin, end - begin);
}

// A field's value: trimmed, its enclosing pair of quotes taken off, every
// other quote an apostrophe, the text rule applied; appended to `out`.
// Returns whether it holds a comma.
bool appendValue(std::string& out, std::string_view field, bool rawBytes) {
    field = trimmed(field);
    if (field.size() >= 2 && field.front() == kQuote && field.back() == kQuote) field = field.substr(1, field.size() - 2);
    bool comma = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char byte = field[i];
        if (rawBytes || !isTextRuleByte(byte)) {
            comma = comma || byte == kCsvSeparator;
            out += renderedByte(byte);
        } else if (byte == kNul) {
            // left out
        } else if (const std::size_t length = utf8SequenceLength(bytes + i, field.size() - i); length != 0) {
            out.append(field.substr(i, length));
            i += length - 1;
        } else {
            char utf8[3];
            out.append(utf8, writeUtf8(utf8, windows1252Character(bytes[i])));
        }
    }
    return comma;
}

// Appends `field` rendered: its value, enclosed when it holds a comma (or, for
// a name, a line end).
void appendField(std::string& out, std::string_view field, bool rawBytes, bool encloseLineEnds = false) {
    const std::size_t start = out.size();
    bool enclose = appendValue(out, field, rawBytes);
    if (encloseLineEnds)
        enclose = enclose || std::any_of(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), isLineEnd);
    if (enclose) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), kQuote);
        out += kQuote;
    }
}

bool onlyWhiteSpace(std::string_view line) noexcept {
    return std::all_of(line.begin(), line.end(), isFieldSpace);
}

// A line that is not simple, rendered field by field: its kind, and its
// fields joined by commas.
struct RenderedLine {
    std::string kind;
    std::string fields;
    std::uint32_t count = 0;
};

void renderLine(std::string_view line, bool rawBytes, RenderedLine& rendered) {
    rendered.kind.clear();
    rendered.fields.clear();
    rendered.count = 0;
    for (std::size_t start = 0;; ++rendered.count) {
        const std::size_t separator = std::min(line.find(kFieldSeparator, start), line.size());
        const std::string_view field = line.substr(start, separator - start);
        if (rendered.count == 0) {
            appendValue(rendered.kind, field, rawBytes);
        } else {
            rendered.fields += kCsvSeparator;
        }
        appendField(rendered.fields, field, rawBytes);
        if (separator == line.size()) break;
        start = separator + 1;
    }
    ++rendered.count;
}

// Writes rows into the piece's kinds.
class RowWriter {
public:
    RowWriter(const Kernels& kernels, PieceRows& rows, const TableFormat& format)
        : kernels_(kernels), rows_(rows), format_(format), prefix_(format.filingField + kCsvSeparator) {}

    void simpleLine(std::string_view line, const TableLine& scan) {
        const std::string_view kind = line.substr(0, scan.firstSeparator);
        if (!kept(kind)) return;
        const std::uint32_t fields = scan.separators + 1;
        KindRows& target = rowsOf(kind, fields);
        char* const start = target.reserve(prefix_.size() + line.size() + 2 * fields + padding(target, fields) + kSlack);
        char* out = start;
        std::memcpy(out, prefix_.data(), prefix_.size());
        out += prefix_.size();
        if (!scan.hasComma) {
            kernels_.copyPlain(line.data(), line.size(), out);
            out += line.size();
        } else {
            for (std::size_t begin = 0;;) {
                const std::size_t separator = std::min(line.find(kFieldSeparator, begin), line.size());
                out = writeCsvField(out, line.substr(begin, separator - begin));
                if (separator == line.size()) break;
                *out++ = kCsvSeparator;
                begin = separator + 1;
            }
        }
        finishRow(target, start, out, fields);
    }

    void otherLine(std::string_view line) {
        if (onlyWhiteSpace(line)) return;
        renderLine(line, format_.rawBytes, rendered_);
        if (!kept(rendered_.kind)) return;
        KindRows& target = rowsOf(rendered_.kind, rendered_.count);
        char* const start = target.reserve(prefix_.size() + rendered_.fields.size() + padding(target, rendered_.count) + kSlack);
        char* out = start;
        std::memcpy(out, prefix_.data(), prefix_.size());
        out += prefix_.size();
        std::memcpy(out, rendered_.fields.data(), rendered_.fields.size());
        out += rendered_.fields.size();
        finishRow(target, start, out, rendered_.count);
    }

    void finish() {
        for (std::size_t k = 0; k < rows_.count(); ++k) closeRun(rows_.kinds()[k]);
    }

private:
    bool kept(std::string_view kind) const noexcept {
        return !isCommentField(kind) && (format_.only == nullptr || format_.only->matches(kind));
    }

    static std::size_t padding(const KindRows& target, std::uint32_t fields) noexcept {
        return target.width > fields ? target.width - fields : 0;
    }

    static void closeRun(KindRows& target) {
        const std::size_t runStart = target.runs.empty() ? 0 : target.runs.back().end;
        if (target.used > runStart) target.runs.push_back({target.used, target.width});
    }

    // The rows of `kind`, at least `fields` wide from this row on. Lines of
    // one kind come in runs, so the last kind is tried first.
    KindRows& rowsOf(std::string_view kind, std::uint32_t fields) {
        if (last_ == nullptr || lastKind_ != kind) {
            const std::string key = foldedKind(kind);
            last_ = rows_.find(key);
            if (last_ == nullptr) last_ = &rows_.add(kind, key, format_.knownWidth ? format_.knownWidth(key) : 0);
            lastKind_.assign(kind);
        }
        if (fields > last_->width) {
            closeRun(*last_);
            last_->width = fields;
        }
        return *last_;
    }

    static void finishRow(KindRows& target, char* start, char* out, std::uint32_t fields) {
        for (std::uint32_t f = fields; f < target.width; ++f) *out++ = kCsvSeparator;
        std::memcpy(out, kRecordEnd.data(), kRecordEnd.size());
        out += kRecordEnd.size();
        target.used += static_cast<std::size_t>(out - start);
    }

    const Kernels& kernels_;
    PieceRows& rows_;
    const TableFormat& format_;
    const std::string prefix_;
    KindRows* last_ = nullptr;
    std::string lastKind_;
    RenderedLine rendered_;
};

}  // namespace

void KindRows::grow(std::size_t count) {
    AlignedBytes larger(std::max(bytes.size() * 2, used + count + 4096));
    if (used != 0) std::memcpy(larger.data(), bytes.data(), used);
    bytes = std::move(larger);
}

KindRows* PieceRows::find(const std::string& key) {
    const auto at = byKey_.find(key);
    return at == byKey_.end() ? nullptr : &kinds_[at->second];
}

KindRows& PieceRows::add(std::string_view kind, std::string_view key, std::uint32_t knownWidth) {
    byKey_.emplace(std::string(key), count_);
    if (count_ == kinds_.size()) kinds_.emplace_back();
    KindRows& fresh = kinds_[count_++];
    fresh.kind.assign(kind);
    fresh.key.assign(key);
    fresh.used = 0;
    fresh.runs.clear();
    fresh.width = knownWidth;
    return fresh;
}

void PieceRows::clear() noexcept {
    count_ = 0;
    byKey_.clear();
}

ConversionReport convertTablePiece(std::string_view piece, PieceRows& rows, const TableFormat& format) {
    rows.clear();
    const Kernels& set = kernels();
    RowWriter writer(set, rows, format);
    ConversionReport report;
    const char* const pieceEnd = piece.data() + piece.size();
    for (std::size_t pos = 0; pos < piece.size();) {
        const char* const lineStart = piece.data() + pos;
        const TableLine scan = set.scanTableLine(lineStart, pieceEnd);
        const std::string_view line{lineStart, scan.length};
        ++report.lines;
        if (scan.ended && scan.simple)
            writer.simpleLine(line, scan);
        else
            writer.otherLine(line);
        pos += scan.length + 1;
        if (scan.ended && lineStart[scan.length] == kCR && lineStart + scan.length + 1 < pieceEnd &&
            lineStart[scan.length + 1] == kLF)
            ++pos;
    }
    writer.finish();
    return report;
}

std::string renderTableField(std::string_view text, bool rawBytes) {
    std::string out;
    appendField(out, text, rawBytes, true);
    return out;
}

std::string lineKind(std::string_view line) {
    std::string kind;
    appendValue(kind, line.substr(0, line.find(kFieldSeparator)), false);
    return kind;
}

void appendPadded(std::string& out, std::string_view rows, const std::vector<WidthRun>& runs, std::uint32_t width) {
    std::size_t done = 0;
    for (const WidthRun& run : runs) {
        const std::string_view part = rows.substr(done, run.end - done);
        if (run.width >= width)
            out.append(part);
        else
            appendRepadded(out, part, width);
        done = run.end;
    }
}

std::size_t appendRepadded(std::string& out, std::string_view rows, std::uint32_t width) {
    // Rows end in CR LF; a CR LF inside quotes (a name's) is not one, nor is
    // a comma.
    bool quoted = false;
    std::uint32_t commas = 0;
    std::size_t rowStart = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const char byte = rows[i];
        if (byte == kQuote) quoted = !quoted;
        if (quoted || byte == kQuote) continue;
        if (byte == kCsvSeparator) {
            ++commas;
        } else if (byte == kCR && rows[i + 1] == kLF) {
            out.append(rows.substr(rowStart, i - rowStart));
            if (commas < width) out.append(width - commas, kCsvSeparator);
            out += kRecordEnd;
            rowStart = i + 2;
            commas = 0;
            ++i;
        }
    }
    return rowStart;
}

}  // namespace trovek
