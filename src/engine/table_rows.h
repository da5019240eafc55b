// Converting a piece into the rows of tables, one table per record kind:
// whole lines in, each record's row out, kept by kind.
//
// Each line is split at every FS. Each field is trimmed of white space; a
// field that then starts and ends with a double quote (two bytes at least)
// loses that pair; every other double quote becomes an apostrophe; a field
// that holds a comma is enclosed in double quotes; the text rule
// (rules/table_text.h) makes it UTF-8, unless raw bytes are asked for. A line
// of white space only is left out, and so is a record whose kind (its first
// field so rendered, before enclosing) begins with the comment marker, or
// that the kinds kept (rules/kind_patterns.h) do not match. No line is
// malformed.
//
// A row is the filing column, a comma, the fields, and CR LF. Rows are padded
// with empty fields as they are written, to the widest row of their kind
// known so far (see KindRows): what the tables writer needs to make every row
// of a table as wide as the widest (rules/table_layout.h) is then, most of
// the time, nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/conversion_report.h"
#include "rules/kind_patterns.h"
#include "textio/aligned_buffer.h"

namespace trovek {

// Rows up to byte `end` of their KindRows are padded to `width` fields.
struct WidthRun {
    std::size_t end;
    std::uint32_t width;
};

// One piece's rows of one kind, in input order.
struct KindRows {
    std::string kind;  // as the piece first met it
    std::string key;   // folded (foldedKind): the table's key
    AlignedBytes bytes;  // the rows, in the first `used` bytes
    std::size_t used = 0;
    std::vector<WidthRun> runs;  // in order; the last ends at `used`
    std::uint32_t width = 0;     // the most fields of a row here, or the width known when the piece began

    std::string_view rows() const noexcept { return {bytes.data(), used}; }

    // Room for `count` more bytes at bytes.data() + used.
    char* reserve(std::size_t count) {
        if (bytes.size() - used < count) grow(count);
        return bytes.data() + used;
    }

private:
    void grow(std::size_t count);
};

// One piece's rows, by kind, kinds in the order the piece met them.
class PieceRows {
public:
    std::vector<KindRows>& kinds() noexcept { return kinds_; }
    const std::vector<KindRows>& kinds() const noexcept { return kinds_; }
    std::size_t count() const noexcept { return count_; }

    // The rows of kind `key` (folded), if the piece has met it.
    KindRows* find(const std::string& key);
    // New rows of `kind` (`key` folded), started at `knownWidth` fields.
    KindRows& add(std::string_view kind, std::string_view key, std::uint32_t knownWidth);

    // Empty again, keeping the storage of the kinds met most for the next
    // piece, but for storage grown past kLongLine for a long line's row
    // (textio/long_lines.h), which is freed.
    void clear() noexcept;

    // A copy of the rows alone, in no more memory than they take, for rows
    // kept a while: this piece's storage stays with its converter.
    PieceRows compacted() const;

private:
    std::vector<KindRows> kinds_;  // the first count_ are this piece's
    std::size_t count_ = 0;
    std::unordered_map<std::string, std::size_t> byKey_;
};

// How a filing's records become rows.
struct TableFormat {
    std::string filingField;  // the filing column, rendered (renderTableField)
    bool rawBytes = false;
    const KindPatterns* only = nullptr;  // none: every kind
    // The most fields of a row the tables hold of a kind (by key) so far, 0
    // for none: rows start padded to it. Called from any thread.
    std::function<std::uint32_t(std::string_view key)> knownWidth;
};

// Where a filing's rows go, piece by piece in input order, one piece at a
// time. take() either takes every row or throws (a write failure, say).
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual void take(PieceRows& rows) = 0;
};

// Converts `piece`, which ends just after a line end or at the end of the
// input, into `rows` (cleared first). The piece must be followed by
// BlockReader::kPadding readable bytes. The report counts lines.
ConversionReport convertTablePiece(std::string_view piece, PieceRows& rows, const TableFormat& format);

// `text` rendered by the field rule above, e.g. for the filing column; a text
// that holds a line end is enclosed too, as a name may.
std::string renderTableField(std::string_view text, bool rawBytes);

// Whether `only` keeps a line: its kind (its first field rendered by the rule
// above, not enclosed, with the text rule) matches. For --only in the single
// CSV.
bool kindKept(std::string_view line, const KindPatterns& only);

// `rows` (each ending in CR LF, padded as `runs` says) padded to `width`
// fields, appended to `out`.
void appendPadded(std::string& out, std::string_view rows, const std::vector<WidthRun>& runs, std::uint32_t width);

// The whole rows at the start of `rows` (of any widths) padded to `width`
// fields, appended to `out`; returns the bytes of `rows` they took. A row's
// fields are counted by its commas outside double quotes.
std::size_t appendRepadded(std::string& out, std::string_view rows, std::uint32_t width);

}  // namespace trovek
