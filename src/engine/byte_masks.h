// Bytes as bit masks: what the vector scans know about a run of input bytes.
#pragma once

#include <cstdint>

namespace trovek::scan {

// One bit per byte, bit i for byte i of the run: which bytes end a line, are
// FS, a double quote, a comma, white space around fields, a blank to the
// quote machine, or reset the quote machine.
struct ByteMasks {
    std::uint64_t lineEnd;    // CR, LF
    std::uint64_t separator;  // FS
    std::uint64_t quote;      // "
    std::uint64_t comma;      // ,
    std::uint64_t space;      // space, HT, LF, VT, FF, CR
    std::uint64_t blank;      // space, HT
    std::uint64_t reset;      // NUL, FF
};

// 64 bytes classified at once by a classifier of a narrower width (static
// constexpr int kWidth; static ByteMasks classify(const char*)). Always
// inlined, so that each caller computes only the masks it reads.
template <class Vectors>
[[gnu::always_inline]] inline ByteMasks classify64(const char* at) noexcept {
    if constexpr (Vectors::kWidth == 64) {
        return Vectors::classify(at);
    } else {
        ByteMasks all{};
        for (int shift = 0; shift < 64; shift += Vectors::kWidth) {
            const ByteMasks m = Vectors::classify(at + shift);
            all.lineEnd |= m.lineEnd << shift;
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

}  // namespace trovek::scan
