#include "tokenizer/fields.h"

#include <algorithm>

namespace trovek {

char* writeCsvField(char* out, std::string_view field, char separator) noexcept {
    // Enclosing looks at the field after its quotes became apostrophes.
    const auto holds = [field](char byte) { return field.find(byte) != std::string_view::npos; };
    const bool enclose = separator != '"' && (holds(separator) || (separator == '\'' && holds('"')));
    if (enclose) *out++ = '"';
    out = std::replace_copy(field.begin(), field.end(), out, '"', '\'');
    if (enclose) *out++ = '"';
    return out;
}

}  // namespace trovek
