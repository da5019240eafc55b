// A stride as bit masks: what the kernels know about 64 input bytes, one bit
// per byte, bit i for byte i of the stride.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trovek::kernel {

inline constexpr int kStride = 64;

struct ByteMasks {
    std::uint64_t lineEnd;    // CR, LF
    std::uint64_t cr;         // CR alone
    std::uint64_t comment;    // the comment marker
    std::uint64_t separator;  // FS
    std::uint64_t quote;      // "
    std::uint64_t comma;      // ,
    std::uint64_t space;      // white space at a field edge: space, HT, LF, VT, FF, CR
    std::uint64_t blank;      // the quote machine's blank: space, HT
    std::uint64_t reset;      // the quote machine's resets: NUL, FF
};

// What the plain run needs of a stride (see plain_lines.h), one bit per byte.
struct PlainMasks {
    std::uint64_t lf, cr, separator;
    std::uint64_t inLineSpace;   // white space other than CR and LF
    std::uint64_t badLineStart;  // white space, the comment marker, a double quote
    std::uint64_t commaOrReset;  // a comma, NUL or FF
};

// What a table's line scan needs of a stride (see table_line.h).
struct TableMasks {
    std::uint64_t lineEnd, separator, space, quote, comma;
    std::uint64_t text;  // bytes the text rule may change: NUL, and 0x80 to 0xFF
};

// A stride's masks from a classifier of `width` bytes (a divisor of 64):
// each part's bits shifted into place, member by member (`fields`). Always
// inlined, so that each caller computes only the masks it reads.
template <int width, auto classify, class Masks, auto... fields>
[[gnu::always_inline]] inline Masks wholeStride(const char* at) noexcept {
    if constexpr (width == kStride) {
        return classify(at);
    } else {
        Masks all{};
        for (int shift = 0; shift < kStride; shift += width) {
            const Masks part = classify(at + shift);
            ((all.*fields |= part.*fields << shift), ...);
        }
        return all;
    }
}

// A stride classified by the vectors' classify(), or classifyPlain().
template <class Vectors>
[[gnu::always_inline]] inline ByteMasks classifyStride(const char* at) noexcept {
    using M = ByteMasks;
    return wholeStride<Vectors::kWidth, &Vectors::classify, M, &M::lineEnd, &M::cr, &M::comment, &M::separator,
                       &M::quote, &M::comma, &M::space, &M::blank, &M::reset>(at);
}

template <class Vectors>
[[gnu::always_inline]] inline PlainMasks classifyPlainStride(const char* at) noexcept {
    using M = PlainMasks;
    return wholeStride<Vectors::kWidth, &Vectors::classifyPlain, M, &M::lf, &M::cr, &M::separator, &M::inLineSpace,
                       &M::badLineStart, &M::commaOrReset>(at);
}

template <class Vectors>
[[gnu::always_inline]] inline TableMasks classifyTableStride(const char* at) noexcept {
    using M = TableMasks;
    return wholeStride<Vectors::kWidth, &Vectors::classifyTable, M, &M::lineEnd, &M::separator, &M::space, &M::quote,
                       &M::comma, &M::text>(at);
}

// The first `count` bits, for count up to 64.
constexpr std::uint64_t lowBits(std::uint64_t count) noexcept {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

constexpr std::size_t highestBit(std::uint64_t bits) noexcept { return 63 - static_cast<std::size_t>(__builtin_clzll(bits)); }
constexpr std::size_t lowestBit(std::uint64_t bits) noexcept { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

}  // namespace trovek::kernel
