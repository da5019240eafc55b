// The field rules shared by the tokenizer and the streaming converter.
#pragma once

#include <string>
#include <string_view>

namespace trovek {

inline constexpr char kFieldSeparator = '\x1C';  // FS, between input fields
inline constexpr char kCsvSeparator = ',';

// White space around fields: space, HT, LF, VT, FF and CR, as the C locale
// classifies them. FS and bytes 0x80-0xFF are not white space.
constexpr bool isFieldSpace(char byte) noexcept {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Appends `field` rendered for CSV: double quotes become apostrophes, and the
// whole is enclosed in double quotes when it contains `separator`. Every other
// byte, NUL included, is kept.
void appendCsvField(std::string& out, std::string_view field, char separator);

}  // namespace trovek
