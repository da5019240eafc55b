#include "tokenizer/fields.h"

#include <algorithm>

namespace trovek {

void appendCsvField(std::string& out, std::string_view field, char separator) {
    // Enclosing looks at the field after its quotes became apostrophes.
    const auto holds = [field](char byte) { return field.find(byte) != std::string_view::npos; };
    const bool enclose = separator != '"' && (holds(separator) || (separator == '\'' && holds('"')));
    const std::size_t start = out.size();
    if (enclose) out.push_back('"');
    out.append(field);
    const auto body = out.begin() + static_cast<std::ptrdiff_t>(start + (enclose ? 1 : 0));
    std::replace(body, out.end(), '"', '\'');
    if (enclose) out.push_back('"');
}

}  // namespace trovek
