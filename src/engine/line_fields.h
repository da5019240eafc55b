// Converting a line that is not plain (see plain_lines.h) with vector scans:
// the same record, and the same verdict on malformed lines, that quote
// normalisation by the line reader followed by the tokenizer gives.
//
// The line is read twice, 64 bytes at a time as bit masks. The first pass
// finds the double quotes that survive normalisation (only those can open or
// close a quoted field) by following the quote machine with quote parity,
// stopping only at the few bytes that end a field. The second pass writes the
// record straight into the output buffer, copying runs of fields that need
// neither trimming nor enclosing in bulk. Lines without a double quote skip
// the first pass.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "textio/output.h"

namespace trovek {

enum class LineOutcome {
    Written,    // the line's record is in the output buffer
    Skipped,    // blank or a comment: no record
    Malformed,  // a quoted field is followed by text other than FS: no record
};

// A quoted field: the positions of its opening and closing quote in the line.
struct QuotedField {
    static constexpr std::size_t kUnclosed = static_cast<std::size_t>(-1);
    std::size_t open;
    std::size_t close;  // kUnclosed: the field runs to the end of the line
};

// The quoted fields of one line, found from the quotes that survive
// normalisation as they are handed over in line order. Kept from line to line
// so its storage is reused.
class QuotedFields {
public:
    void start(std::string_view line) noexcept;
    void survivor(std::size_t at);  // a double quote that stays one
    void finish();                  // after the last survivor

    // Nothing later in the line can change the outcome.
    bool settled() const noexcept { return settled_; }
    bool malformed() const noexcept { return malformed_; }
    const std::vector<QuotedField>& fields() const noexcept { return fields_; }

private:
    std::string_view line_;
    std::vector<QuotedField> fields_;
    std::size_t fieldStart_ = 0;  // where the field that holds the next quote may start
    std::size_t open_ = QuotedField::kUnclosed;
    bool settled_ = false;
    bool malformed_ = false;
};

// Converts `line` (line end removed) into at most one CSV record in `output`.
// Reads whole vectors and may look at up to 63 bytes past the line, which
// must be readable.
LineOutcome writeLineFields(std::string_view line, OutputBuffer& output, QuotedFields& quoted);

using LineFieldsFunction = LineOutcome (*)(std::string_view line, OutputBuffer& output, QuotedFields& quoted);
using SurvivingQuotesFunction = void (*)(std::string_view line, std::vector<std::size_t>& positions);

// One build of the field path, for one instruction set.
struct LineFieldsBuild {
    const char* name;
    LineFieldsFunction writeLineFields;
    // Its first pass alone: the positions of the line's double quotes that
    // survive normalisation, in order. Reads past the line like writeLineFields.
    SurvivingQuotesFunction survivingQuotes;
};

// Every build this processor can run, the widest last, so tests can hold each
// to the reference; and a way to make writeLineFields use one of them (the
// widest is used by default).
std::vector<LineFieldsBuild> supportedLineFields();
void useLineFields(LineFieldsFunction function) noexcept;

}  // namespace trovek
