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
    std::uint64_t commaOrQuote;
};

// A stride's PlainMasks, from a classifier of a narrower width.
template <class Vectors>
[[gnu::always_inline]] inline PlainMasks classifyPlainStride(const char* at) noexcept {
    if constexpr (Vectors::kWidth == kStride) {
        return Vectors::classifyPlain(at);
    } else {
        PlainMasks all{};
        for (int shift = 0; shift < kStride; shift += Vectors::kWidth) {
            const PlainMasks m = Vectors::classifyPlain(at + shift);
            all.lf |= m.lf << shift;
            all.cr |= m.cr << shift;
            all.separator |= m.separator << shift;
            all.inLineSpace |= m.inLineSpace << shift;
            all.badLineStart |= m.badLineStart << shift;
            all.commaOrQuote |= m.commaOrQuote << shift;
        }
        return all;
    }
}

// A stride classified by a classifier of a narrower width (static constexpr
// int kWidth; static ByteMasks classify(const char*)). Always inlined, so that
// each caller computes only the masks it reads.
template <class Vectors>
[[gnu::always_inline]] inline ByteMasks classifyStride(const char* at) noexcept {
    if constexpr (Vectors::kWidth == kStride) {
        return Vectors::classify(at);
    } else {
        ByteMasks all{};
        for (int shift = 0; shift < kStride; shift += Vectors::kWidth) {
            const ByteMasks m = Vectors::classify(at + shift);
            all.lineEnd |= m.lineEnd << shift;
            all.cr |= m.cr << shift;
            all.comment |= m.comment << shift;
            all.separator |= m.separator << shift;
            all.quote |= m.quote << shift;
            all.comma |= m.comma << shift;
            all.space |= m.space << shift;
            all.blank |= m.blank << shift;
            all.reset |= m.reset << shift;
        }
        return all;
    }
}

// The first `count` bits, for count up to 64.
constexpr std::uint64_t lowBits(std::uint64_t count) noexcept {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

constexpr std::size_t highestBit(std::uint64_t bits) noexcept { return 63 - static_cast<std::size_t>(__builtin_clzll(bits)); }
constexpr std::size_t lowestBit(std::uint64_t bits) noexcept { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

}  // namespace trovek::kernel
