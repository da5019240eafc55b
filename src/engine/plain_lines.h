// The plain path in one pass: most lines of a filing are plain (see
// line_scan.h), hold no comma and end in CR LF, and their records are their
// own bytes with FS made a comma. Such lines are copied as they are scanned,
// a stride at a time, each byte read once and no call made per line; the
// first line of another kind ends the run, and the piece loop converts it on
// its own.
//
// A run also takes lines that would be plain but for stray double quotes, as
// in a memo that quotes a word, when no quote can open a quoted field: the
// line holds no comma and no reset (NUL, FF), and does not begin with a
// quote. The quote machine then stays in a bare field up to the line end and
// makes every quote in it an apostrophe (rules/quote_groups.h holds it to the
// machine's table), so the record is the line with FS
// made commas and quotes apostrophes. Lines with a reset, rare in filings,
// are left to the piece loop: after one, a quote may open a field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"

namespace trovek {

struct PlainRun {
    std::size_t length;  // bytes of the whole lines taken, CR LF included; as many were written
    std::uint64_t lines;
};

namespace kernel {
namespace {

// Why the loop has this shape: every reason for a line not to be taken is a
// mask over the stride, so the loop tests one word a stride however many
// lines end in it, and quotes are rewritten in every stride as FS is, with no
// branch: in a file where every other line quotes a word, a branch on
// "this stride holds a quote" would guess wrong for one stride in four. A
// stride is written out before it is known to be taken (the caller leaves
// room), and what the line that ends the run wrote is simply not counted.
// Three rules look across a stride's edge (a CR LF split between strides,
// white space before such a CR, white space next to an FS on the other
// side): each carries one bit into the next stride, where a fault is marked
// at bit 0, which lies in the same line as bit 63 before it.
//
// Reads whole strides: may look at up to 63 bytes past `end`, which must be
// readable, and write as far past `destination + (end - begin)`.
template <class Vectors>
PlainRun copyPlainLines(const char* begin, const char* end, char* destination) noexcept {
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint64_t lines = 0;
    std::size_t lineStart = 0;  // where the line that holds the latest byte seen starts
    std::uint64_t startBefore = 1, crBefore = 0, fieldSpaceBefore = 0, separatorBefore = 0;
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        const PlainMasks m = classifyPlainStride<Vectors>(begin + offset);
        const std::uint64_t starts = (m.lf << 1) | startBefore;
        // LF without CR before it, or CR without LF after it: marked at the
        // LF, or at the byte after the CR (still in the same run of bytes
        // between LFs, which is what `starts` tells apart).
        std::uint64_t fault = ((m.cr << 1) | crBefore) ^ m.lf;
        // Empty, or starting with white space, a comment marker or a quote
        // (which would open a quoted field).
        fault |= starts & m.badLineStart;
        // White space right after an FS; or right before an FS or the CR
        // that ends the line, marked at that FS or CR.
        fault |= (((m.separator << 1) | separatorBefore) & m.inLineSpace) |
                 ((m.separator | m.cr) & ((m.inLineSpace << 1) | fieldSpaceBefore));
        fault |= m.commaOrReset;
        Vectors::copyRendered(begin + offset, kStride, destination + offset, kCsvSeparator);
        if (const std::size_t left = available - offset; left < kStride) fault |= std::uint64_t{1} << left;
        if (fault) {
            const std::uint64_t upToFault = lowBits(lowestBit(fault) + 1);
            if (starts & upToFault) lineStart = offset + highestBit(starts & upToFault);
            if (lineStart > offset) lines += static_cast<std::uint64_t>(__builtin_popcountll(m.lf & lowBits(lineStart - offset)));
            return {lineStart, lines};
        }
        lines += static_cast<std::uint64_t>(__builtin_popcountll(m.lf));
        if (starts) lineStart = offset + highestBit(starts);
        startBefore = m.lf >> (kStride - 1);
        crBefore = m.cr >> (kStride - 1);
        fieldSpaceBefore = m.inLineSpace >> (kStride - 1);
        separatorBefore = m.separator >> (kStride - 1);
    }
    // The bytes ended on a stride's edge: the last line is whole only if an LF ended them.
    return {startBefore ? available : lineStart, lines};
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
