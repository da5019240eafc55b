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

// The first `count` bits, for count up to 64.
constexpr std::uint64_t lowBits(std::uint64_t count) noexcept {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace trovek::scan
