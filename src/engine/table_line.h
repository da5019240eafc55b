// The table line scan kernels: where lines end, how many fields each has,
// where its first field ends, and which of its fields are marked: those
// whose rendering is not their own bytes. Written once for any vector width,
// as line_scan.h is.
//
// A field is marked when it holds a comma (it is enclosed), a double quote
// (a pair may be taken off, the others become apostrophes), a byte the text
// rule may change (NUL, 0x80-0xFF; only where the rule applies), or white
// space at an edge (at the line's start or end, or next to an FS: it is
// trimmed). A line's row is then its bytes with FS made a comma, but for its
// marked fields, each rendered on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "rules/format.h"

namespace trovek {

// A marked field: where it lies, and what its rendering sees to.
struct MarkedTableField {
    std::size_t begin;  // from the start the scan was given
    std::size_t end;    // the FS after it, or its line's end
    bool comma;
    bool quote;
    bool text;  // only where the text rule applies
};

// A line of a run, ended.
struct TableRunLine {
    std::size_t start;           // from the run's start
    std::size_t length;          // before its line end
    std::size_t firstSeparator;  // offset of its first FS, or `length` if none
    std::uint32_t separators;
    std::uint32_t marked;  // its marked fields: the run's next ones, in order
};

struct TableRun {
    std::size_t length;  // bytes of the lines described, their line ends included
    std::size_t count;   // lines described
};

// One line on its own.
struct TableLine {
    std::size_t length;          // bytes before the line end; when not ended, end - begin
    std::size_t firstSeparator;  // offset of the first FS, or `length` if none
    std::uint32_t separators;    // FS bytes in the line
    bool ended;                  // a line end (CR or LF) was found before `end`
};

namespace kernel {
namespace {

// Reads whole strides: may look at up to 63 bytes past `end`, which must be
// readable.
template <class Vectors>
TableLine scanTableLine(const char* begin, const char* end) noexcept {
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint32_t separators = 0;
    std::size_t firstSeparator = available;
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        TableMasks m = classifyTableStride<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        if (left < kStride) m.lineEnd |= std::uint64_t{1} << left;  // the end of the bytes stops the scan too
        const std::uint64_t inLine = m.lineEnd ? (m.lineEnd & (~m.lineEnd + 1)) - 1 : ~std::uint64_t{0};
        const std::uint64_t lineSeparators = m.separator & inLine;
        if (lineSeparators && firstSeparator == available) firstSeparator = offset + lowestBit(lineSeparators);
        separators += static_cast<std::uint32_t>(__builtin_popcountll(lineSeparators));
        if (m.lineEnd) {
            const std::size_t length = offset + lowestBit(m.lineEnd);
            if (length >= available) break;
            return {length, firstSeparator < length ? firstSeparator : length, separators, true};
        }
    }
    return {available, firstSeparator, separators, false};
}

// What the scans below carry from stride to stride to find marked fields.
struct FieldMarks {
    // The field that runs on into the next stride: where it began, whether
    // it is marked, and what it holds so far.
    std::size_t openBegin = 0;
    bool openMarked = false, openComma = false, openQuote = false, openText = false;
    std::uint64_t endBefore = 1;  // the start counts as a field's end before byte 0
    std::uint64_t spaceBefore = 0;
};

// The bytes of one stride a field scan reads, from its masks: `ends` are the
// fields' ends (FS, line ends, a line's end), `space` the white space in
// lines, the rest as found.
struct FieldStride {
    std::size_t offset;
    std::uint64_t ends, space, comma, quote, text;
};

// The stride's bits that mark their field: commas, quotes, text bytes,
// white space after a field's start, and the ends of fields that end in
// white space.
[[gnu::always_inline]] inline std::uint64_t marksOf(const FieldStride& s, const FieldMarks& carried) noexcept {
    const std::uint64_t inner = s.comma | s.quote | s.text | (((s.ends << 1) | carried.endBefore) & s.space);
    std::uint64_t marks = inner | (s.ends & ((s.space << 1) | carried.spaceBefore));
    if (carried.openMarked) marks |= s.ends & (~s.ends + 1);
    return marks;
}

// The marked field that holds mark `at` of a stride, which ends in it (a bit
// of `ends` at or after `at`).
[[gnu::always_inline]] inline MarkedTableField markedField(const FieldStride& s, const FieldMarks& carried,
                                                           std::size_t at, std::uint64_t after) noexcept {
    const std::uint64_t before = s.ends & lowBits(at);
    const std::size_t from = before != 0 ? highestBit(before) + 1 : 0;
    const std::size_t to = lowestBit(after);
    const std::uint64_t field = lowBits(to) & ~lowBits(from);
    const bool open = before == 0;
    return {open ? carried.openBegin : s.offset + from, s.offset + to, (s.comma & field) != 0 || (open && carried.openComma),
            (s.quote & field) != 0 || (open && carried.openQuote), (s.text & field) != 0 || (open && carried.openText)};
}

// Carries what the stride leaves open into the next.
[[gnu::always_inline]] inline void carry(const FieldStride& s, FieldMarks& carried) noexcept {
    const std::uint64_t inner =
        s.comma | s.quote | s.text | (((s.ends << 1) | carried.endBefore) & s.space);
    if (s.ends != 0) {
        const std::size_t from = highestBit(s.ends) + 1;
        const std::uint64_t tail = ~lowBits(from);
        carried.openBegin = s.offset + from;
        carried.openMarked = (inner & tail) != 0;
        carried.openComma = (s.comma & tail) != 0;
        carried.openQuote = (s.quote & tail) != 0;
        carried.openText = (s.text & tail) != 0;
    } else {
        carried.openMarked = carried.openMarked || inner != 0;
        carried.openComma = carried.openComma || s.comma != 0;
        carried.openQuote = carried.openQuote || s.quote != 0;
        carried.openText = carried.openText || s.text != 0;
    }
    carried.endBefore = s.ends >> (kStride - 1);
    carried.spaceBefore = s.space >> (kStride - 1);
}

// Describes the lines from `begin` (at most `capacity` of them, with at most
// `markedCapacity` marked fields in all, measured from `begin`), up to the
// first line that has no line end before `end` or would pass either bound.
// Each stride is read once, however many lines it holds; the fields between
// marks are never looked at one by one.
template <class Vectors, bool textRule>
TableRun scanTableLinesFor(const char* begin, const char* end, TableRunLine* lines, std::size_t capacity,
                           MarkedTableField* marked, std::size_t markedCapacity) noexcept {
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    constexpr std::size_t kNone = ~std::size_t{0};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::size_t count = 0, markedCount = 0;
    std::size_t lineStart = 0;
    std::size_t lineMarked = 0;           // the first marked field of the line at lineStart
    std::size_t firstSeparator = kNone;   // the first FS from lineStart on, if found yet
    std::uint32_t separatorsBefore = 0;   // FS before the stride
    std::uint32_t lineSeparatorsFrom = 0; // FS before lineStart
    bool afterCR = false;  // the line before ended in CR: an LF at lineStart is its
    std::size_t limit = available;  // lines that end here or later pass markedCapacity
    FieldMarks carried;
    const auto taken = [&] {
        if (afterCR && lineStart < available && begin[lineStart] == kLF) ++lineStart;
        return TableRun{lineStart, count};
    };
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        const TableMasks m = classifyTableStride<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        const std::uint64_t valid = left < kStride ? lowBits(left) : kAll;
        const std::uint64_t lineEnds = m.lineEnd & valid, separators = m.separator & valid;
        const FieldStride s{offset, separators | lineEnds, m.space & ~m.lineEnd & valid, m.comma & valid,
                            m.quote & valid, textRule ? m.text & valid : 0};
        if (firstSeparator == kNone && separators != 0) firstSeparator = offset + lowestBit(separators);
        for (std::uint64_t marks = marksOf(s, carried); marks != 0;) {
            const std::size_t at = lowestBit(marks);
            const std::uint64_t after = s.ends & ~lowBits(at);
            if (after == 0) break;  // the field runs on
            if (markedCount == markedCapacity) {
                limit = offset + at;
                break;
            }
            marked[markedCount++] = markedField(s, carried, at, after);
            marks &= ~lowBits(lowestBit(after) + 1);
        }
        for (std::uint64_t ends = lineEnds; ends != 0; ends &= ends - 1) {
            const std::size_t bit = lowestBit(ends), at = offset + bit;
            if (at == lineStart && afterCR && begin[at] == kLF) {  // the LF of a CR LF
                lineStart = at + 1;
                afterCR = false;
                continue;
            }
            if (at >= limit) return taken();
            const std::uint32_t separatorsHere =
                separatorsBefore + static_cast<std::uint32_t>(__builtin_popcountll(separators & lowBits(bit)));
            std::size_t lineEndMarked = lineMarked;
            while (lineEndMarked < markedCount && marked[lineEndMarked].end <= at) ++lineEndMarked;
            const std::size_t length = at - lineStart;
            lines[count++] = {lineStart, length, firstSeparator < at ? firstSeparator - lineStart : length,
                              separatorsHere - lineSeparatorsFrom, static_cast<std::uint32_t>(lineEndMarked - lineMarked)};
            lineMarked = lineEndMarked;
            lineSeparatorsFrom = separatorsHere;
            lineStart = at + 1;
            afterCR = begin[at] == kCR;
            const std::uint64_t later = separators & ~lowBits(bit + 1);
            firstSeparator = later != 0 ? offset + lowestBit(later) : kNone;
            if (count == capacity) return taken();
        }
        if (limit != available) return taken();
        separatorsBefore += static_cast<std::uint32_t>(__builtin_popcountll(separators));
        carry(s, carried);
    }
    return taken();
}

// The rule a given value, so that each loop is built for its own.
template <class Vectors>
TableRun scanTableLines(const char* begin, const char* end, bool textRule, TableRunLine* lines, std::size_t capacity,
                        MarkedTableField* marked, std::size_t markedCapacity) noexcept {
    return textRule ? scanTableLinesFor<Vectors, true>(begin, end, lines, capacity, marked, markedCapacity)
                    : scanTableLinesFor<Vectors, false>(begin, end, lines, capacity, marked, markedCapacity);
}

// The marked fields of the line of `length` bytes at `line` (no line end in
// it), in order, into `fields`, which has room for one a field; returns how
// many. Reads whole strides: may look at up to 64 bytes past the line's end,
// which must be readable.
template <class Vectors>
std::size_t findMarkedTableFields(const char* line, std::size_t length, bool textRule,
                                  MarkedTableField* fields) noexcept {
    std::size_t count = 0;
    FieldMarks carried;
    for (std::size_t offset = 0; offset <= length; offset += kStride) {
        const TableMasks m = classifyTableStride<Vectors>(line + offset);
        const std::size_t left = length - offset;
        const std::uint64_t inLine = lowBits(left);
        // The line's end ends its last field as an FS does.
        const FieldStride s{offset, (m.separator & inLine) | (left < kStride ? std::uint64_t{1} << left : 0),
                            m.space & inLine, m.comma & inLine, m.quote & inLine, textRule ? m.text & inLine : 0};
        for (std::uint64_t marks = marksOf(s, carried); marks != 0;) {
            const std::size_t at = lowestBit(marks);
            const std::uint64_t after = s.ends & ~lowBits(at);
            if (after == 0) break;  // the field runs on
            fields[count++] = markedField(s, carried, at, after);
            marks &= ~lowBits(lowestBit(after) + 1);
        }
        if (left < kStride) break;
        carry(s, carried);
    }
    return count;
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
