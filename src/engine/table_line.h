// The table line scan kernel: where a line ends, how many fields it has,
// where its first field ends, and whether its row is its own bytes with FS
// made a comma. Written once for any vector width, as line_scan.h is.
//
// A line is simple when it is not empty, holds no double quote, and has no
// white space at the edge of a field (at the line's start or end, or next to
// an FS): its fields then need no trimming and no quote rule, and, when it
// holds no byte the text rule may change (NUL, 0x80-0xFF), no text rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "rules/format.h"

namespace trovek {

// A line of a plain run: simple, ended, and holding no byte the text rule
// may change, so that its row is its bytes with FS made a comma, and the
// fields that hold a comma enclosed.
struct PlainTableLine {
    std::size_t start;           // from the run's start
    std::size_t length;          // before its line end
    std::size_t firstSeparator;  // offset of its first FS, or `length` if none
    std::uint32_t separators;
    bool hasComma;
};

struct PlainTableRun {
    std::size_t length;  // bytes of the lines described, their line ends included
    std::size_t count;   // lines described
};

struct TableLine {
    std::size_t length;          // bytes before the line end; when not ended, end - begin
    std::size_t firstSeparator;  // offset of the first FS, or `length` if none
    std::uint32_t separators;    // FS bytes in the line
    bool ended;                  // a line end (CR or LF) was found before `end`
    bool simple;                 // see above; meaningful when ended
    bool hasText;                // bytes the text rule may change
    bool hasComma;
};

// A field of a line whose rendering is not its own bytes: it holds a comma
// (and is enclosed), a double quote, a byte the text rule may change (when
// the rule applies), or white space at an edge. Every other field of the
// line is its bytes, and so is every FS between them but for the comma it
// becomes.
struct MarkedTableField {
    std::size_t begin;  // from the line's start
    std::size_t end;    // the FS after it, or the line's length
    bool comma;
    bool quote;
    bool text;  // only where the text rule applies
};

namespace kernel {
namespace {

// Reads whole strides: may look at up to 63 bytes past `end`, which must be
// readable.
template <class Vectors>
TableLine scanTableLine(const char* begin, const char* end) noexcept {
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint64_t separatorBefore = 1;  // the line start counts as an FS before byte 0
    std::uint64_t spaceBefore = 0;
    std::uint64_t faults = 0;  // quotes, white space at a field edge
    std::uint64_t texts = 0;
    std::uint64_t commas = 0;
    std::uint32_t separators = 0;
    std::size_t firstSeparator = available;
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        TableMasks m = classifyTableStride<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        if (left < kStride) m.lineEnd |= std::uint64_t{1} << left;  // the end of the bytes stops the scan too
        const std::uint64_t inLine = m.lineEnd ? (m.lineEnd & (~m.lineEnd + 1)) - 1 : kAll;
        const std::uint64_t afterSeparator = ((m.separator << 1) | separatorBefore) & m.space;
        const std::uint64_t beforeSeparator = m.separator & ((m.space << 1) | spaceBefore);
        faults |= (m.quote | afterSeparator | beforeSeparator) & inLine;
        texts |= m.text & inLine;
        commas |= m.comma & inLine;
        const std::uint64_t lineSeparators = m.separator & inLine;
        if (lineSeparators && firstSeparator == available) firstSeparator = offset + lowestBit(lineSeparators);
        separators += static_cast<std::uint32_t>(__builtin_popcountll(lineSeparators));
        if (m.lineEnd) {
            const std::size_t length = offset + lowestBit(m.lineEnd);
            if (length >= available) break;
            const bool simple = faults == 0 && length != 0 && !isFieldSpace(begin[length - 1]);
            return {length, firstSeparator < length ? firstSeparator : length, separators, true, simple, texts != 0,
                    commas != 0};
        }
        separatorBefore = m.separator >> (kStride - 1);
        spaceBefore = m.space >> (kStride - 1);
    }
    return {available, firstSeparator, separators, false, false, texts != 0, commas != 0};
}

// Describes the lines of a plain run from `begin` (at most `capacity` of
// them), up to the first line that is not of one or has no line end before
// `end`. Each stride is read once, however many lines it holds. The fields'
// edges are told by masks carried from stride to stride, as in
// scanTableLine; a line's own edges, and its line end, by its bytes.
template <class Vectors>
PlainTableRun scanPlainTableLines(const char* begin, const char* end, PlainTableLine* lines,
                                  std::size_t capacity) noexcept {
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::size_t count = 0;
    std::size_t lineStart = 0;
    std::size_t firstSeparator = 0;
    std::uint32_t separators = 0;
    bool separatorSeen = false;
    bool comma = false;
    bool afterCR = false;  // the line before ended in CR: an LF at lineStart is its
    std::uint64_t separatorBefore = 0, spaceBefore = 0;
    const auto taken = [&] {
        if (afterCR && lineStart < available && begin[lineStart] == kLF) ++lineStart;
        return PlainTableRun{lineStart, count};
    };
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        const TableMasks m = classifyTableStride<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        const std::uint64_t valid = left < kStride ? lowBits(left) : kAll;
        const std::uint64_t inLineSpace = m.space & ~m.lineEnd;
        const std::uint64_t fault = (m.quote | m.text | (((m.separator << 1) | separatorBefore) & inLineSpace) |
                                     (m.separator & ((inLineSpace << 1) | spaceBefore))) &
                                    valid;
        for (std::uint64_t ends = m.lineEnd & valid; ends != 0; ends &= ends - 1) {
            const std::size_t at = offset + lowestBit(ends);
            if (at == lineStart && afterCR && begin[at] == kLF) {  // the LF of a CR LF
                lineStart = at + 1;
                afterCR = false;
                continue;
            }
            const std::uint64_t inLine = lowBits(at - offset) & (lineStart > offset ? ~lowBits(lineStart - offset) : kAll);
            if (at == lineStart || (fault & inLine) != 0 || isFieldSpace(begin[lineStart]) ||
                isFieldSpace(begin[at - 1]))
                return taken();
            if (const std::uint64_t lineSeparators = m.separator & inLine; lineSeparators != 0) {
                if (!separatorSeen) firstSeparator = offset + lowestBit(lineSeparators) - lineStart;
                separatorSeen = true;
                separators += static_cast<std::uint32_t>(__builtin_popcountll(lineSeparators));
            }
            const std::size_t length = at - lineStart;
            lines[count++] = {lineStart, length, separatorSeen ? firstSeparator : length, separators,
                              comma || (m.comma & inLine) != 0};
            comma = false;
            lineStart = at + 1;
            afterCR = begin[at] == kCR;
            separators = 0;
            separatorSeen = false;
            if (count == capacity) return taken();
        }
        // The rest of the stride is the line at lineStart's, if it starts here.
        const std::uint64_t rest =
            lineStart >= offset + kStride ? 0 : (lineStart > offset ? ~lowBits(lineStart - offset) : kAll) & valid;
        if ((fault & rest) != 0) return taken();
        comma = comma || (m.comma & rest) != 0;
        if (const std::uint64_t lineSeparators = m.separator & rest; lineSeparators != 0) {
            if (!separatorSeen) firstSeparator = offset + lowestBit(lineSeparators) - lineStart;
            separatorSeen = true;
            separators += static_cast<std::uint32_t>(__builtin_popcountll(lineSeparators));
        }
        separatorBefore = m.separator >> (kStride - 1);
        spaceBefore = inLineSpace >> (kStride - 1);
    }
    return taken();
}

// The marked fields of the line of `length` bytes at `line` (no line end in
// it), in order, into `fields`, which has room for one a field. Returns how
// many. Each stride is read once; the fields between marks are never looked
// at one by one. Reads whole strides: may look at up to 64 bytes past the
// line's end, which must be readable.
template <class Vectors>
std::size_t findMarkedTableFields(const char* line, std::size_t length, bool textRule,
                                  MarkedTableField* fields) noexcept {
    std::size_t count = 0;
    // The field that runs on into the next stride: where it began, whether
    // it is marked, and what it holds so far.
    std::size_t openBegin = 0;
    bool openMarked = false, openComma = false, openQuote = false, openText = false;
    std::uint64_t endBefore = 1;  // the line's start counts as an FS before byte 0
    std::uint64_t spaceBefore = 0;
    for (std::size_t offset = 0; offset <= length; offset += kStride) {
        const TableMasks m = classifyTableStride<Vectors>(line + offset);
        const std::size_t left = length - offset;
        const std::uint64_t inLine = lowBits(left);
        // The line's end ends its last field as an FS does.
        const std::uint64_t ends = (m.separator & inLine) | (left < kStride ? std::uint64_t{1} << left : 0);
        const std::uint64_t space = m.space & inLine;
        const std::uint64_t comma = m.comma & inLine, quote = m.quote & inLine;
        const std::uint64_t text = textRule ? m.text & inLine : 0;
        // Bytes that mark their field, and field ends that follow white space.
        const std::uint64_t inner = comma | quote | text | (((ends << 1) | endBefore) & space);
        std::uint64_t marks = inner | (ends & ((space << 1) | spaceBefore));
        if (openMarked) marks |= ends & (~ends + 1);
        while (marks != 0) {
            const std::size_t at = lowestBit(marks);
            const std::uint64_t after = ends & ~lowBits(at);
            if (after == 0) break;  // the field runs on: see below
            const std::uint64_t before = ends & lowBits(at);
            const std::size_t from = before != 0 ? highestBit(before) + 1 : 0;
            const std::size_t to = lowestBit(after);
            const std::uint64_t field = lowBits(to) & ~lowBits(from);
            const bool open = before == 0;
            fields[count++] = {open ? openBegin : offset + from, offset + to,
                               (comma & field) != 0 || (open && openComma), (quote & field) != 0 || (open && openQuote),
                               (text & field) != 0 || (open && openText)};
            marks &= ~lowBits(to + 1);
        }
        if (left < kStride) break;
        if (ends != 0) {
            const std::size_t from = highestBit(ends) + 1;
            const std::uint64_t tail = ~lowBits(from);
            openBegin = offset + from;
            openMarked = (inner & tail) != 0;
            openComma = (comma & tail) != 0;
            openQuote = (quote & tail) != 0;
            openText = (text & tail) != 0;
        } else {
            openMarked = openMarked || inner != 0;
            openComma = openComma || comma != 0;
            openQuote = openQuote || quote != 0;
            openText = openText || text != 0;
        }
        endBefore = ends >> (kStride - 1);
        spaceBefore = space >> (kStride - 1);
    }
    return count;
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
