#include "rules/csv_field.h"

#include <algorithm>

namespace trovek {

char* writeCsvField(char* out, std::string_view field) noexcept {
    const bool enclose = field.find(kCsvSeparator) != std::string_view::npos;
    if (enclose) *out++ = kQuote;
    out = std::transform(field.begin(), field.end(), out, renderedByte);
    if (enclose) *out++ = kQuote;
    return out;
}

}  // namespace trovek
