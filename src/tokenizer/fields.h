// The field rules shared by the tokenizer and the streaming converter.
#pragma once

#include <string_view>

namespace trovek {

inline constexpr char kFieldSeparator = '\x1C';  // FS, between input fields
inline constexpr char kCsvSeparator = ',';

// White space around fields: space, HT, LF, VT, FF and CR, as the C locale
// classifies them. FS and bytes 0x80-0xFF are not white space.
constexpr bool isFieldSpace(char byte) noexcept {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Writes `field` rendered for CSV to `out`, which has room for at least
// field.size() + 2 bytes, and returns the end of what it wrote: double quotes
// become apostrophes, and the whole is enclosed in double quotes when it
// contains `separator`. Every other byte, NUL included, is kept.
char* writeCsvField(char* out, std::string_view field, char separator) noexcept;

}  // namespace trovek
