// What a table looks like around its fields: the header row, and the
// padding that makes every row as wide as the widest.
//
//   filing,field1,field2,...,fieldN CR LF     N: the most fields of any row
//   <filing>,<field>,...,<field>[,...] CR LF  padded with empty fields to N
#pragma once

#include <cstdint>
#include <string>

#include "rules/format.h"

namespace trovek {

inline constexpr std::string_view kFilingColumn = "filing";
inline constexpr std::string_view kFieldColumn = "field";  // followed by 1, 2, ...

inline std::string tableHeader(std::uint32_t width) {
    std::string header(kFilingColumn);
    for (std::uint32_t field = 1; field <= width; ++field) {
        header += kCsvSeparator;
        header += kFieldColumn;
        header += std::to_string(field);
    }
    header += kRecordEnd;
    return header;
}

}  // namespace trovek
