// The quoted fields of one line, found from the double quotes that survive
// quote normalisation, and what the field path made of the line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

// Receives the surviving quotes of one line in line order and makes quoted
// fields of them. Kept from line to line so its storage is reused.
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

}  // namespace trovek
