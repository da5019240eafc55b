// The line scan kernel: finds where a line ends and whether it is plain,
// written once for any vector width. Each kernel set instantiates it with the
// vector operations of its own instruction set.
//
// A line is plain when it is not empty, holds no double quote, does not begin
// with the comment marker or white space, does not end in white space, and
// has no white space next to an FS. Such a line needs no quote normalisation
// and no trimming, and is not a comment: its record is the line with every FS
// made a comma, and fields that hold a comma enclosed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "rules/format.h"

namespace trovek {

struct LineScan {
    bool ended;           // a line end (CR or LF) was found before `end`
    bool plain;           // the line up to its end is plain; meaningful when ended
    bool hasComma;        // ... and holds a comma
    bool onlyQuotes;      // not plain for its double quotes alone, and holds no comma or reset; meaningful when ended
    bool oddQuotes;       // holds an odd number of double quotes; meaningful when onlyQuotes
    std::size_t length;   // bytes before the line end; when not ended, end - begin
};

namespace kernel {
namespace {

// The scan steps a stride at a time whatever the vector width: a typical
// line then takes three steps, each with one test for its end. Reads whole
// strides: may look at up to 63 bytes past `end`, which must be readable.
template <class Vectors>
LineScan scanLine(const char* begin, const char* end) noexcept {
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint64_t separatorBefore = 1;  // the line start counts as an FS before byte 0
    std::uint64_t spaceBefore = 0;
    std::uint64_t quotes = 0;
    std::uint64_t edgeSpace = 0;
    std::uint64_t commas = 0;
    std::uint64_t resets = 0;
    bool oddQuotes = false;
    for (std::size_t offset = 0; offset < available; offset += kStride) {
        ByteMasks m = classifyStride<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        if (left < kStride) m.lineEnd |= std::uint64_t{1} << left;  // the end of the bytes stops the scan too
        const std::uint64_t inLine = m.lineEnd ? (m.lineEnd & (~m.lineEnd + 1)) - 1 : kAll;
        // White space right after an FS or the line start, or right before an FS.
        const std::uint64_t afterSeparator = ((m.separator << 1) | separatorBefore) & m.space;
        const std::uint64_t beforeSeparator = m.separator & ((m.space << 1) | spaceBefore);
        quotes |= m.quote & inLine;
        edgeSpace |= (afterSeparator | beforeSeparator) & inLine;
        commas |= m.comma & inLine;
        resets |= m.reset & inLine;
        oddQuotes ^= __builtin_parityll(m.quote & inLine) != 0;
        if (m.lineEnd) {
            const std::size_t length = offset + lowestBit(m.lineEnd);
            if (length >= available) break;
            const bool unquoted = edgeSpace == 0 && length != 0 && !isCommentField({begin, length}) && !isFieldSpace(begin[length - 1]);
            const bool onlyQuotes = unquoted && quotes != 0 && (commas | resets) == 0;
            return {true, unquoted && quotes == 0, commas != 0, onlyQuotes, oddQuotes, length};
        }
        separatorBefore = m.separator >> (kStride - 1);
        spaceBefore = m.space >> (kStride - 1);
    }
    return {false, false, false, false, false, available};
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
