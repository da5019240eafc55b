// The plain path in one pass: most lines of a filing are plain (see
// line_scan.h), hold no comma and end in CR LF, and their records are their
// own bytes with FS made a comma. Such lines are copied as they are scanned,
// a stride at a time, each byte read once and no call made per line; the
// first line of another kind ends the run, and the piece loop converts it on
// its own.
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
// lines end in it. A stride is written out before it is known to be taken
// (the caller leaves room), and what the line that ends the run wrote is
// simply not counted. Three rules look across a stride's edge (a CR LF split
// between strides, white space before such a CR, white space next to an FS
// on the other side): each carries one bit into the next stride, where a
// fault is marked at bit 0, which lies in the same line as bit 63 before it.
//
// Reads whole strides: may look at up to 63 bytes past `end`, which must be
// readable, and write as far past `destination + (end - begin)`.
template <class Vectors>
PlainRun copyPlainLines(const char* begin, const char* end, char* destination) noexcept {
    constexpr std::uint64_t kTop = std::uint64_t{1} << (kStride - 1);
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint64_t lines = 0;
    std::size_t lineStart = 0;  // where the line that holds the latest byte seen starts
    std::uint64_t startBefore = 1, crBefore = 0, fieldSpaceBefore = 0, separatorBefore = 0;
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        const ByteMasks m = classifyStride<Vectors>(begin + offset);
        Vectors::copyPlain(begin + offset, kStride, destination + offset);
        const std::uint64_t lf = m.lineEnd & ~m.cr;
        const std::uint64_t fieldSpace = m.space & ~m.lineEnd;  // white space within a line
        const std::uint64_t starts = (lf << 1) | startBefore;
        std::uint64_t fault = m.quote | m.comma;
        fault |= lf & ~((m.cr << 1) | crBefore);                  // LF without CR
        fault |= (m.cr & ~(lf >> 1) & ~kTop) | (crBefore & ~lf);  // CR without LF
        fault |= starts & (m.space | m.comment);  // empty, or starting with white space or a comment marker
        fault |= (fieldSpace & (m.cr >> 1)) | (fieldSpaceBefore & m.cr & 1);  // ending in white space
        fault |= (((m.separator << 1) | separatorBefore) & fieldSpace) |
                 (m.separator & ((fieldSpace << 1) | fieldSpaceBefore));  // white space next to an FS
        if (const std::size_t left = available - offset; left < kStride) fault |= std::uint64_t{1} << left;
        if (fault) {
            const std::uint64_t upToFault = lowBits(lowestBit(fault) + 1);
            if (starts & upToFault) lineStart = offset + highestBit(starts & upToFault);
            if (lineStart > offset) lines += static_cast<std::uint64_t>(__builtin_popcountll(lf & lowBits(lineStart - offset)));
            return {lineStart, lines};
        }
        lines += static_cast<std::uint64_t>(__builtin_popcountll(lf));
        if (starts) lineStart = offset + highestBit(starts);
        startBefore = lf >> (kStride - 1);
        crBefore = m.cr >> (kStride - 1);
        fieldSpaceBefore = fieldSpace >> (kStride - 1);
        separatorBefore = m.separator >> (kStride - 1);
    }
    // The bytes ended on a stride's edge: the last line is whole only if an LF ended them.
    return {startBefore ? available : lineStart, lines};
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
