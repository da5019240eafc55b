// The rules of tables done the plain way, one byte, one field and one row
// at a time: the reference the engine's tables (engine/table_rows.h) and the
// tables writer (driver/table_set.h) are tested against. The shipped program
// does not link it.
//
// A filing is read as every input is: the first 0x1A ends it; LF, CR LF and
// a lone CR end a line; an empty line, or one of white space only, is left
// out. Each other line is a record, split at every FS into fields. A field
// is trimmed of white space, loses a double quote at each end when it then
// starts and ends with one (two bytes at least), has every other double
// quote made an apostrophe, is enclosed in double quotes when it holds a
// comma, and is made UTF-8 (rules/table_text.h) unless raw bytes are asked
// for. The record's kind is its first field so rendered, before enclosing; a
// kind that begins with '#' is a comment, left out, and so is a kind the
// patterns, if given, do not match. Kinds that differ only in ASCII letter
// case are one kind.
//
// A table is a header `filing,field1,...,fieldN` and its rows, each the
// filing column, then the record's fields padded with empty ones to N, the
// most fields of any of its rows; every line ends in CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kind_patterns.h"

namespace trovek::reference {

// The records of one kind in a filing, in input order.
struct KindRecords {
    std::string kind;  // as first met
    std::string key;   // ASCII letters in upper case
    std::vector<std::vector<std::string>> records;  // each record's fields, rendered
};

// The kept records of `filing` (its bytes, the 0x1A rule not yet applied),
// by kind, kinds in the order first met.
std::vector<KindRecords> tableRecords(std::string_view filing, bool rawBytes, const KindPatterns* only);

// A field (or the filing column's text) rendered by the rule above. A text
// that holds a line end, which no field of a record can but a file name
// can, is enclosed as well, so that a reader sees one field.
std::string tableField(std::string_view text, bool rawBytes);

struct NamedFiling {
    std::string_view name;   // the filing column's text, not yet rendered
    std::string_view bytes;
};

struct ReferenceTable {
    std::string kind;  // as first met in the run
    std::uint32_t width = 0;
    std::string text;  // header and rows
};

// The tables of a run over `filings`, in run order: one per kind (folded),
// tables in the order their kinds were first met.
std::vector<ReferenceTable> runTables(const std::vector<NamedFiling>& filings, bool rawBytes,
                                      const KindPatterns* only);

}  // namespace trovek::reference
