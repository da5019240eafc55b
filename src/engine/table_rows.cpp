#include "engine/table_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/kernels.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "rules/table_text.h"
#include "textio/block_reader.h"
#include "textio/long_lines.h"

namespace trovek {
namespace {

// Room past what a kernel is asked to write, for the whole vectors it stores.
constexpr std::size_t kSlack = BlockReader::kPadding;

// What a field holds that its rendering must see to.
enum FieldClass : std::uint8_t {
    kPlainByte = 0,
    kCommaByte = 1,      // the field is enclosed
    kQuoteByte = 2,      // a pair may be taken off, others become apostrophes
    kTextRuleByte = 4,   // the text rule may change it
    kSeparatorByte = 8,  // ends the field
};

constexpr std::array<std::uint8_t, 256> kFieldClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c == kCsvSeparator) classes[byte] = kCommaByte;
        if (c == kQuote) classes[byte] = kQuoteByte;
        if (isTextRuleByte(c)) classes[byte] = kTextRuleByte;
        if (c == kFieldSeparator) classes[byte] = kSeparatorByte;
    }
    return classes;
}();

std::uint8_t classOf(char byte) noexcept { return kFieldClasses[static_cast<unsigned char>(byte)]; }

// A field's bytes, up to the next FS or `end`, and the classes they hold.
struct FieldBytes {
    const char* begin;
    const char* end;
    std::uint8_t classes = 0;
};

FieldBytes fieldAt(const char* begin, const char* end) noexcept {
    FieldBytes field{begin, begin};
    for (; field.end < end; ++field.end) {
        const std::uint8_t byteClass = classOf(*field.end);
        if (byteClass == kSeparatorByte) break;
        field.classes |= byteClass;
    }
    return field;
}

// The most bytes a field's rendering takes: each byte three in UTF-8, and
// the enclosing pair.
constexpr std::size_t mostRendered(std::size_t bytes) noexcept { return 3 * bytes + 2; }

// Writes a field's value to `out`: trimmed, its enclosing pair of quotes
// taken off, every other quote an apostrophe, the text rule applied.
// Returns the end of what it wrote.
char* writeValue(char* out, FieldBytes field, bool rawBytes) noexcept {
    while (field.begin < field.end && isFieldSpace(*field.begin)) ++field.begin;
    while (field.end > field.begin && isFieldSpace(field.end[-1])) --field.end;
    if (field.end - field.begin >= 2 && *field.begin == kQuote && field.end[-1] == kQuote) {
        ++field.begin;
        --field.end;
    }
    const std::size_t size = static_cast<std::size_t>(field.end - field.begin);
    if ((field.classes & kQuoteByte) == 0 && (rawBytes || (field.classes & kTextRuleByte) == 0)) {
        std::memcpy(out, field.begin, size);
        return out + size;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.begin);
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = field.begin[i];
        if (rawBytes || !isTextRuleByte(byte)) {
            *out++ = renderedByte(byte);
        } else if (byte == kNul) {
            // left out
        } else if (const std::size_t length = utf8SequenceLength(bytes + i, size - i); length != 0) {
            std::memcpy(out, bytes + i, length);
            out += length;
            i += length - 1;
        } else {
            out = writeUtf8(out, windows1252Character(bytes[i]));
        }
    }
    return out;
}

// Writes a field rendered: its value, enclosed when it holds a comma.
char* writeField(char* out, FieldBytes field, bool rawBytes) noexcept {
    if ((field.classes & kCommaByte) == 0) return writeValue(out, field, rawBytes);
    *out++ = kQuote;
    out = writeValue(out, field, rawBytes);
    *out++ = kQuote;
    return out;
}

// A kind kept to be compared with those of the lines to come, a word at a
// time: kinds are short, and a line's bytes may be read a word past their
// end (the piece's padding), as may a kind copied here.
class KindCopy {
public:
    std::string_view view() const noexcept { return {bytes_.data(), size_}; }
    bool empty() const noexcept { return size_ == 0; }

    void assign(std::string_view kind) {
        bytes_.assign(kind);
        bytes_.resize(kind.size() + 8, kNul);
        size_ = kind.size();
    }

    // Whether `kind`, which may be read up to a word past its end, is this.
    bool same(std::string_view kind) const noexcept {
        if (kind.size() != size_) return false;
        for (std::size_t i = 0; i < size_; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, kind.data() + i, 8);
            std::memcpy(&b, bytes_.data() + i, 8);
            if (((a ^ b) & firstBytes(size_ - i)) != 0) return false;
        }
        return true;
    }

private:
    // The bits of a word's first `count` bytes in memory, all from 8 on.
    static std::uint64_t firstBytes(std::size_t count) noexcept {
        if (count >= 8) return ~std::uint64_t{0};
        const std::uint64_t low = (std::uint64_t{1} << (8 * count)) - 1;
        return std::endian::native == std::endian::little ? low : ~(~std::uint64_t{0} >> (8 * count));
    }

    std::string bytes_;
    std::size_t size_ = 0;
};

bool onlyWhiteSpace(std::string_view line) noexcept {
    return std::all_of(line.begin(), line.end(), isFieldSpace);
}

// Writes rows into the piece's kinds.
class RowWriter {
public:
    RowWriter(const Kernels& kernels, PieceRows& rows, const TableFormat& format)
        : kernels_(kernels), rows_(rows), format_(format), prefix_(format.filingField + kCsvSeparator) {
        prefix_.reserve(prefix_.size() + 8);  // read a word at a time
    }

    // A line of a run (engine/table_line.h) without a marked field: its
    // row is its bytes with FS made a comma.
    void plainLine(std::string_view line, const TableRunLine& scan) {
        if (line.empty()) return;  // white space only
        const std::string_view kind = line.substr(0, scan.firstSeparator);
        const std::uint32_t fields = scan.separators + 1;
        KindRows* target = last_;
        if (target == nullptr || !lastKind_.same(kind)) {
            if (!rejected_.empty() && rejected_.same(kind)) return;
            if (!kept(kind)) {
                rejected_.assign(kind);
                return;
            }
            target = &rowsOf(kind, fields);
        } else if (fields > target->width) {
            target = &rowsOf(kind, fields);
        }
        char* const start =
            target->reserve(prefix_.size() + line.size() + padding(*target, fields) + kRecordEnd.size() + kSlack);
        copyPrefix(start);
        finishRow(*target, start, copyPlain(line, start + prefix_.size()), fields);
    }

    // A line with marked fields (engine/table_line.h), `count` of them at
    // `marked`, their places measured from `base`: its row is its bytes with
    // FS made a comma, but for those, each rendered on its own. A line of
    // white space only is left out.
    void markedLine(std::string_view line, std::size_t firstSeparator, std::uint32_t separators, const char* base,
                    const MarkedTableField* marked, std::size_t count) {
        std::string_view kind = line.substr(0, firstSeparator);
        if (count != 0 && base + marked[0].begin == line.data()) {
            if (onlyWhiteSpace(line)) return;
            kind_.resize(mostRendered(kind.size()) + 8);  // a word past it readable, for KindCopy
            const char* const end = writeValue(kind_.data(), fieldOf(base, marked[0]), format_.rawBytes);
            kind = {kind_.data(), static_cast<std::size_t>(end - kind_.data())};
        }
        if (!kept(kind)) return;
        const std::uint32_t fields = separators + 1;
        KindRows& target = rowsOf(kind, fields);
        char* const start = target.reserve(prefix_.size() + mostRendered(line.size()) + 2 * fields +
                                           padding(target, fields) + kRecordEnd.size() + kSlack);
        copyPrefix(start);
        finishRow(target, start, writeMarked(line, base, marked, count, start + prefix_.size()), fields);
    }

    // A line on its own (engine/table_line.h), ended or not.
    void lineAlone(std::string_view line, const TableLine& scan) {
        if (line.empty()) return;  // white space only
        if (marked_.size() <= scan.separators) marked_.resize(scan.separators + 1);
        const std::size_t count =
            kernels_.findMarkedTableFields(line.data(), line.size(), !format_.rawBytes, marked_.data());
        markedLine(line, scan.firstSeparator, scan.separators, line.data(), marked_.data(), count);
    }

    void finish() {
        for (std::size_t k = 0; k < rows_.count(); ++k) closeRun(rows_.kinds()[k]);
    }

private:
    // The filing column and its comma, a word at a time, the slack taking the spill.
    void copyPrefix(char* out) const noexcept {
        for (std::size_t done = 0; done < prefix_.size(); done += 8) std::memcpy(out + done, prefix_.data() + done, 8);
    }

    char* copyPlain(std::string_view bytes, char* out) const noexcept {
        kernels_.copyPlain(bytes.data(), bytes.size(), out);
        return out + bytes.size();
    }

    static FieldBytes fieldOf(const char* base, const MarkedTableField& field) noexcept {
        const std::uint8_t classes = (field.comma ? kCommaByte : 0) | (field.quote ? kQuoteByte : 0) |
                                     (field.text ? kTextRuleByte : 0);
        return {base + field.begin, base + field.end, classes};
    }

    // A line's fields: the bytes between its marked fields copied with FS
    // made a comma, each marked field rendered.
    char* writeMarked(std::string_view line, const char* base, const MarkedTableField* marked, std::size_t count,
                      char* out) const noexcept {
        const char* done = line.data();
        for (std::size_t i = 0; i < count; ++i) {
            const FieldBytes field = fieldOf(base, marked[i]);
            if (field.begin != done) out = copyPlain({done, static_cast<std::size_t>(field.begin - done)}, out);
            if (field.classes == kCommaByte && !isFieldSpace(*field.begin) && !isFieldSpace(field.end[-1])) {
                // Most marked fields: enclosed as they stand, nothing to trim or change.
                *out++ = kQuote;
                out = copyPlain({field.begin, static_cast<std::size_t>(field.end - field.begin)}, out);
                *out++ = kQuote;
            } else {
                out = writeField(out, field, format_.rawBytes);
            }
            done = field.end;
        }
        const char* const end = line.data() + line.size();
        return done == end ? out : copyPlain({done, static_cast<std::size_t>(end - done)}, out);
    }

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
        if (last_ == nullptr || !lastKind_.same(kind)) {
            last_ = metBefore(kind);
            if (last_ == nullptr) {
                const std::string key = foldedKind(kind);
                last_ = rows_.find(key);
                if (last_ == nullptr) last_ = &rows_.add(kind, key, format_.knownWidth ? format_.knownWidth(key) : 0);
                if (met_.size() < kMostMet) {
                    met_.emplace_back();
                    met_.back().kind.assign(kind);
                    met_.back().index = static_cast<std::size_t>(last_ - rows_.kinds().data());
                }
            }
            lastKind_.assign(kind);
        }
        if (fields > last_->width) {
            closeRun(*last_);
            last_->width = fields;
        }
        return *last_;
    }

    // The rows of `kind` if the piece met it before by these very bytes.
    // Kinds take turns (a record and its memo text, say): asked before the
    // folding and the table of keys.
    KindRows* metBefore(std::string_view kind) noexcept {
        for (const MetKind& met : met_)
            if (met.kind.same(kind)) return &rows_.kinds()[met.index];
        return nullptr;
    }

    static void finishRow(KindRows& target, char* start, char* out, std::uint32_t fields) {
        if (fields < target.width) {
            // Eight commas at a time: the slack past the row takes the last word's spill.
            constexpr std::uint64_t kCommas = 0x0101010101010101ULL * static_cast<unsigned char>(kCsvSeparator);
            const std::size_t count = target.width - fields;
            for (std::size_t done = 0; done < count; done += 8) std::memcpy(out + done, &kCommas, 8);
            out += count;
        }
        std::memcpy(out, kRecordEnd.data(), kRecordEnd.size());
        out += kRecordEnd.size();
        target.used += static_cast<std::size_t>(out - start);
    }

    const Kernels& kernels_;
    PieceRows& rows_;
    const TableFormat& format_;
    std::string prefix_;
    KindRows* last_ = nullptr;
    KindCopy lastKind_;
    struct MetKind {
        KindCopy kind;
        std::size_t index;  // in rows_.kinds(), which may move as kinds are added
    };
    static constexpr std::size_t kMostMet = 32;
    std::vector<MetKind> met_;  // the first kinds the piece met, by their bytes
    std::vector<MarkedTableField> marked_;  // a line's on its own
    std::string kind_;  // a marked line's kind, when its first field is marked: rendered
    KindCopy rejected_;  // the last kind a plain line had that is not kept; empty for none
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

PieceRows PieceRows::compacted() const {
    PieceRows copy;
    copy.kinds_.reserve(count_);
    for (std::size_t k = 0; k < count_; ++k) {
        const KindRows& from = kinds_[k];
        KindRows& to = copy.add(from.kind, from.key, from.width);
        if (from.used != 0) {
            to.bytes = AlignedBytes(from.used);
            std::memcpy(to.bytes.data(), from.bytes.data(), from.used);
        }
        to.used = from.used;
        to.runs = from.runs;
    }
    return copy;
}

void PieceRows::clear() noexcept {
    for (std::size_t k = 0; k < count_; ++k)
        if (kinds_[k].bytes.size() > kLongLine) kinds_[k].bytes = AlignedBytes();
    count_ = 0;
    byKey_.clear();
}

ConversionReport convertTablePiece(std::string_view piece, PieceRows& rows, const TableFormat& format) {
    rows.clear();
    const Kernels& set = kernels();
    RowWriter writer(set, rows, format);
    ConversionReport report;
    const char* const pieceEnd = piece.data() + piece.size();
    constexpr std::size_t kRunLines = 64, kRunMarked = 1024;
    TableRunLine lines[kRunLines];
    MarkedTableField marked[kRunMarked];
    const bool textRule = !format.rawBytes;
    for (std::size_t pos = 0; pos < piece.size();) {
        // Lines come in runs; a line that ends a run before its bound (one
        // with no line end, or more marked fields than a run holds) is taken
        // on its own.
        const char* const base = piece.data() + pos;
        const TableRun run = set.scanTableLines(base, pieceEnd, textRule, lines, kRunLines, marked, kRunMarked);
        const MarkedTableField* next = marked;
        for (std::size_t i = 0; i < run.count; ++i) {
            const TableRunLine& line = lines[i];
            const std::string_view bytes{base + line.start, line.length};
            if (line.marked == 0) {
                writer.plainLine(bytes, line);
            } else {
                writer.markedLine(bytes, line.firstSeparator, line.separators, base, next, line.marked);
                next += line.marked;
            }
        }
        report.lines += run.count;
        pos += run.length;
        if (run.count == kRunLines || pos == piece.size()) continue;
        const char* const lineStart = piece.data() + pos;
        const TableLine scan = set.scanTableLine(lineStart, pieceEnd);
        ++report.lines;
        writer.lineAlone({lineStart, scan.length}, scan);
        pos += scan.length + 1;
        if (scan.ended && lineStart[scan.length] == kCR && lineStart + scan.length + 1 < pieceEnd &&
            lineStart[scan.length + 1] == kLF)
            ++pos;
    }
    writer.finish();
    return report;
}

std::string renderTableField(std::string_view text, bool rawBytes) {
    // The whole text is one field, FS and all; a line end, as a name may
    // hold, is enclosed as a comma is.
    FieldBytes field{text.data(), text.data() + text.size()};
    for (const char byte : text) field.classes |= classOf(byte) & ~kSeparatorByte;
    std::string out(mostRendered(text.size()), kNul);
    std::size_t length = static_cast<std::size_t>(writeValue(out.data(), field, rawBytes) - out.data());
    if ((field.classes & kCommaByte) != 0 || std::any_of(out.data(), out.data() + length, isLineEnd))
        length = encloseRendered(out.data(), length);
    out.resize(length);
    return out;
}

bool kindKept(std::string_view line, const KindPatterns& only) {
    const FieldBytes field = fieldAt(line.data(), line.data() + line.size());
    const std::string_view bytes(field.begin, static_cast<std::size_t>(field.end - field.begin));
    // Most kinds are their own bytes: nothing to trim, no quote, no text byte.
    if ((field.classes & (kQuoteByte | kTextRuleByte)) == 0 &&
        (bytes.empty() || (!isFieldSpace(bytes.front()) && !isFieldSpace(bytes.back()))))
        return only.matches(bytes);
    std::string kind(mostRendered(bytes.size()), kNul);
    kind.resize(static_cast<std::size_t>(writeValue(kind.data(), field, false) - kind.data()));
    return only.matches(kind);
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
