// The vector scan behind scanLine, written once for any vector width. Each
// including file instantiates it with the vector operations of its own
// instruction set (vectors_sse2.h, vectors_avx2.h), so no compiled code is
// shared between files built for different processors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "engine/plain_lines.h"

namespace trovek::scan {

// Vectors: static constexpr int kWidth; static ByteMasks classify(const char*).
// The scan steps 64 bytes at a time whatever the vector width: a typical line
// then takes three steps, each with one test for its end.
template <class Vectors>
LineScan scanLine(const char* begin, const char* end) noexcept {
    constexpr int kStep = 64;
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    std::uint64_t separatorBefore = 1;  // the line start counts as an FS before byte 0
    std::uint64_t spaceBefore = 0;
    std::uint64_t notPlain = 0;
    std::uint64_t commas = 0;
    for (std::size_t offset = 0; offset < available; offset += kStep) {
        ByteMasks m = classify64<Vectors>(begin + offset);
        const std::size_t left = available - offset;
        if (left < kStep) m.lineEnd |= std::uint64_t{1} << left;  // the window end stops the scan too
        const std::uint64_t inLine = m.lineEnd ? (m.lineEnd & (~m.lineEnd + 1)) - 1 : kAll;
        // White space right after an FS or the line start, or right before an FS.
        const std::uint64_t afterSeparator = ((m.separator << 1) | separatorBefore) & m.space;
        const std::uint64_t beforeSeparator = m.separator & ((m.space << 1) | spaceBefore);
        notPlain |= (m.quote | afterSeparator | beforeSeparator) & inLine;
        commas |= m.comma & inLine;
        if (m.lineEnd) {
            const std::size_t length = offset + static_cast<std::size_t>(__builtin_ctzll(m.lineEnd));
            if (length >= available) break;
            const char last = length ? begin[length - 1] : '\0';
            const bool lastIsSpace = last == ' ' || (last >= '\t' && last <= '\r');
            const bool plain = notPlain == 0 && length != 0 && *begin != '#' && !lastIsSpace;
            return {true, plain, commas != 0, length};
        }
        separatorBefore = m.separator >> (kStep - 1);
        spaceBefore = m.space >> (kStep - 1);
    }
    return {false, false, false, available};
}

}  // namespace trovek::scan
