// The field path's second pass: writes the record of a line that is neither
// blank, a comment nor malformed straight into the output buffer, given its
// quoted fields. Runs of fields that need neither trimming nor enclosing are
// copied in bulk; only commas, white space at a field edge and surviving
// quotes stop the copy. Written once for any vector width; each kernel set
// instantiates it for its own instruction set.
//
// Vectors: static constexpr int kWidth (a divisor of 64);
//          static ByteMasks classify(const char* at);
//          static bool copyRendered(const char* source, std::size_t length,
//                                   char* destination, char separatorBecomes),
//          which tells whether the bytes hold a comma, and may read and
//          write up to kWidth - 1 bytes past `length`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/byte_masks.h"
#include "engine/field_edges.h"
#include "engine/quoted_fields.h"
#include "rules/csv_field.h"
#include "rules/format.h"
#include "textio/output.h"

namespace trovek::kernel {

// Internal linkage, for the reason field_edges.h gives.
namespace {

// Writes `text` as one CSV field: double quotes made apostrophes, FS kept (as
// inside an unclosed quoted field), enclosed in double quotes when it holds a
// comma.
template <class Vectors>
[[gnu::always_inline]] inline void writeField(std::string_view text, OutputBuffer& output) {
    char* const out = output.reserve(text.size() + 2 + kStride);
    if (!Vectors::copyRendered(text.data(), text.size(), out, kFieldSeparator)) {
        output.commit(text.size());
        return;
    }
    // Few fields hold a comma: those pay for making room for the opening quote.
    output.commit(encloseRendered(out, text.size()));
}

// Writes a run: line bytes [from, to), whole fields that need neither
// trimming nor enclosing and the FS between them, with FS made a comma and
// double quotes apostrophes.
template <class Vectors>
void copyRun(std::string_view line, std::size_t from, std::size_t to, OutputBuffer& output) {
    if (from == to) return;
    Vectors::copyRendered(line.data() + from, to - from, output.reserve(to - from + kStride), kCsvSeparator);
    output.commit(to - from);
}

// Writes the bare fields of [from, to), which starts a field and ends at the
// line end or at an FS. Fields are copied in runs until one holds a comma or
// has white space at an edge: that one is trimmed and enclosed on its own.
template <class Vectors>
void writeFieldsOneByOne(std::string_view line, std::size_t from, std::size_t to, OutputBuffer& output) {
    const char* const bytes = line.data();
    std::size_t copied = from;  // every byte before this is written
    std::size_t stride = from;
    while (stride < to) {
        const ByteMasks m = classifyStride<Vectors>(bytes + stride);
        const std::size_t left = to - stride;
        const std::uint64_t inRange = lowBits(left);
        // Field edges: the FS bytes, and the ends of [from, to) as if they were FS.
        std::uint64_t edges = m.separator & inRange;
        if (left < kStride) edges |= std::uint64_t{1} << left;
        const bool edgeBefore = stride == from || bytes[stride - 1] == kFieldSeparator;
        const bool edgeAfter = left == kStride || (left > kStride && bytes[stride + kStride] == kFieldSeparator);
        const std::uint64_t nextToEdge =
            (edges << 1) | std::uint64_t{edgeBefore} | (edges >> 1) | (std::uint64_t{edgeAfter} << 63);
        std::uint64_t special = (m.comma | (m.space & nextToEdge)) & inRange;
        std::size_t next = stride + kStride;
        while (special != 0) {
            const std::size_t offset = lowestBit(special);
            std::size_t start = stride;
            if (const std::uint64_t below = edges & lowBits(offset); below != 0)
                start = stride + highestBit(below) + 1;
            else
                while (start > copied && bytes[start - 1] != kFieldSeparator) --start;
            std::size_t end = to;
            if (const std::uint64_t above = edges & ~lowBits(offset + 1); above != 0)
                end = stride + lowestBit(above);
            else if (const std::size_t separator = line.find(kFieldSeparator, stride + kStride); separator < to)
                end = separator;

            copyRun<Vectors>(line, copied, start, output);
            std::size_t textStart = end;
            std::size_t textEnd = end;
            if (start >= stride && end - stride <= kStride) {
                // The field lies in this stride: its text runs from its first to its last byte that is not white space.
                const std::uint64_t text = ~m.space & lowBits(end - stride) & ~lowBits(start - stride);
                if (text != 0) {
                    textStart = stride + lowestBit(text);
                    textEnd = stride + highestBit(text) + 1;
                }
            } else {
                textStart = skipSpace(line, start, end);
                textEnd = trimBack(line, textStart, end);
            }
            writeField<Vectors>(line.substr(textStart, textEnd - textStart), output);
            copied = end;
            if (end - stride >= kStride) {
                next = end;  // the field ran past this stride: go on after it
                break;
            }
            special &= ~lowBits(end - stride);
        }
        stride = next;
    }
    copyRun<Vectors>(line, copied, to, output);
}

// 64 bits in reverse order.
constexpr std::uint64_t reverseBits(std::uint64_t bits) noexcept {
    bits = ((bits >> 1) & 0x5555555555555555) | ((bits & 0x5555555555555555) << 1);
    bits = ((bits >> 2) & 0x3333333333333333) | ((bits & 0x3333333333333333) << 2);
    bits = ((bits >> 4) & 0x0F0F0F0F0F0F0F0F) | ((bits & 0x0F0F0F0F0F0F0F0F) << 4);
    return __builtin_bswap64(bits);
}

// The runs of `spaces` that begin at a bit of `starts`: adding a run's first
// bit carries through the run and clears it, and stops at the bit after it.
constexpr std::uint64_t runsFrom(std::uint64_t spaces, std::uint64_t starts) noexcept {
    return spaces & ~(spaces + (starts & spaces));
}

// Writes the whole fields in the first `count` bytes of a stride at `at`,
// which begin a field, each trimmed of its edge white space, with FS made a
// comma and double quotes apostrophes: the stride rendered whole, then the
// kept bytes compacted. The last field ends at an FS, or at `count` when
// `rangeEnds`. Returns false, having written nothing, when a field holds a
// comma: that one must be enclosed, which compaction cannot do.
template <class Vectors>
bool writeTrimmedFields(const char* at, const ByteMasks& m, std::size_t count, bool rangeEnds, OutputBuffer& output) {
    const std::uint64_t inFields = lowBits(count);
    if (m.comma & inFields) return false;
    const std::uint64_t separators = m.separator & inFields;
    const std::uint64_t spaces = m.space & inFields;
    // Leading white space follows an FS or the start; trailing white space
    // precedes an FS or the end, which is leading white space read backwards.
    const std::uint64_t lastBytes = (separators >> 1) | (rangeEnds ? std::uint64_t{1} << (count - 1) : 0);
    const std::uint64_t firstBytes = (separators << 1) | 1;
    // Most fields of most files have no white space at an edge at all.
    const std::uint64_t leading = spaces & firstBytes ? runsFrom(spaces, firstBytes) : 0;
    const std::uint64_t trailing =
        spaces & lastBytes ? reverseBits(runsFrom(reverseBits(spaces), reverseBits(lastBytes))) : 0;
    char* const out = output.reserve(kStride + kStride);
    if ((leading | trailing) == 0) {
        // Nothing to drop, as in most fields that are not padded: a run.
        Vectors::copyRendered(at, count, out, kCsvSeparator);
        output.commit(count);
        return true;
    }
    char rendered[kStride + kStride];
    Vectors::copyRendered(at, kStride, rendered, kCsvSeparator);
    output.commit(Vectors::compact(rendered, inFields & ~(leading | trailing), out));
    return true;
}

// Writes the bare fields of [from, to), which starts a field and ends at the
// line end or at an FS. Where the vectors compact, a stride at a time: each
// step writes the whole fields of one stride and goes on after its last FS,
// at the start of a field. A field longer than a stride, and the fields of a
// stride where one holds a comma, are written one by one.
template <class Vectors>
void writeBareFields(std::string_view line, std::size_t from, std::size_t to, OutputBuffer& output) {
    if constexpr (!Vectors::kCompacts) {
        writeFieldsOneByOne<Vectors>(line, from, to, output);
    } else {
        const char* const bytes = line.data();
        std::size_t pos = from;
        while (pos < to) {
            const ByteMasks m = classifyStride<Vectors>(bytes + pos);
            const std::size_t left = to - pos;
            const bool rangeEnds = left <= kStride;
            const std::uint64_t separators = rangeEnds ? 0 : m.separator;
            if (!rangeEnds && separators == 0) {
                const std::size_t end = std::min(line.find(kFieldSeparator, pos + kStride), to);
                writeFieldsOneByOne<Vectors>(line, pos, end, output);
                if (end == to) return;
                output.append(kCsvSeparator);
                pos = end + 1;
                continue;
            }
            const std::size_t count = rangeEnds ? left : highestBit(separators) + 1;
            if (!writeTrimmedFields<Vectors>(bytes + pos, m, count, rangeEnds, output)) {
                writeFieldsOneByOne<Vectors>(line, pos, rangeEnds ? to : pos + count - 1, output);
                if (!rangeEnds) output.append(kCsvSeparator);
            }
            pos += count;
        }
    }
}

// Writes the quoted field `field` and, when an FS follows it, the comma for
// that FS. Returns where the next field starts, or line.size() + 1 when the
// line ends with this field.
template <class Vectors>
std::size_t writeQuotedField(std::string_view line, const QuotedField& field, OutputBuffer& output) {
    const bool closed = field.close != QuotedField::kUnclosed;
    const std::size_t end = closed ? field.close : line.size();
    const std::size_t textStart = skipSpace(line, field.open + 1, end);
    writeField<Vectors>(line.substr(textStart, trimBack(line, textStart, end) - textStart), output);
    if (!closed) return line.size() + 1;
    const std::size_t separator = skipSpace(line, field.close + 1, line.size());
    if (separator == line.size()) return line.size() + 1;
    output.append(kCsvSeparator);
    return separator + 1;
}

// The second pass: writes the record of a line that is neither blank, a
// comment nor malformed, given its quoted fields.
template <class Vectors>
void writeRecord(std::string_view line, const std::vector<QuotedField>& quoted, OutputBuffer& output) {
    std::size_t fieldStart = 0;  // the first field not yet written starts here
    for (const QuotedField& field : quoted) {
        // Bare fields may come first, up to the FS before the white space before the opening quote.
        if (const std::size_t before = trimBack(line, fieldStart, field.open); before != fieldStart) {
            writeBareFields<Vectors>(line, fieldStart, before - 1, output);
            output.append(kCsvSeparator);
        }
        fieldStart = writeQuotedField<Vectors>(line, field, output);
    }
    if (fieldStart <= line.size()) writeBareFields<Vectors>(line, fieldStart, line.size(), output);
    output.endRecord();
}

// Whether the record's first field, which begins at `first`, is a comment.
inline bool isComment(std::string_view line, std::size_t first, const std::vector<QuotedField>& quoted) noexcept {
    if (quoted.empty() || quoted.front().open != first) return isCommentField(line.substr(first));
    const std::size_t end = quoted.front().close == QuotedField::kUnclosed ? line.size() : quoted.front().close;
    const std::size_t textStart = skipSpace(line, first + 1, end);
    return isCommentField(line.substr(textStart, end - textStart));
}

}  // namespace
}  // namespace trovek::kernel
