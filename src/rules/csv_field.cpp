#include "rules/csv_field.h"

#include <algorithm>

namespace trovek {

char* writeCsvField(char* out, std::string_view field, char separator) noexcept {
    // Enclosing looks at the field after its quotes became apostrophes.
    const auto holds = [field](char byte) { return field.find(byte) != std::string_view::npos; };
    const bool enclose = separator != kQuote && (holds(separator) || (separator == kApostrophe && holds(kQuote)));
    if (enclose) *out++ = kQuote;
    out = std::transform(field.begin(), field.end(), out, renderedByte);
    if (enclose) *out++ = kQuote;
    return out;
}

}  // namespace trovek
