// Rendering one field for CSV: every double quote becomes an apostrophe, and
// a field that holds a comma is enclosed in double quotes.
// Nothing else is escaped: blanks, apostrophes, NUL and other bytes are kept.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "rules/format.h"

namespace trovek {

// The byte a field byte is written as.
constexpr char renderedByte(char byte) noexcept { return byte == kQuote ? kApostrophe : byte; }

// Writes `field` rendered for CSV to `out`, which has room for
// field.size() + 2 bytes, and returns the end of what it wrote.
char* writeCsvField(char* out, std::string_view field) noexcept;

// Encloses the `length` bytes already rendered at `out` in double quotes, in
// place (out has room for two more), and returns the enclosed length. For
// writers that render first and learn only then that the field holds a comma.
inline std::size_t encloseRendered(char* out, std::size_t length) noexcept {
    std::memmove(out + 1, out, length);
    out[0] = kQuote;
    out[length + 1] = kQuote;
    return length + 2;
}

}  // namespace trovek
