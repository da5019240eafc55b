// Out of line, so that this code is compiled once, for the baseline
// processor, whichever kernel set calls it.
#include "engine/quoted_fields.h"

#include "engine/field_edges.h"
#include "rules/format.h"

namespace trovek {

using kernel::skipSpace;
using kernel::trimBack;

void QuotedFields::start(std::string_view line) noexcept {
    line_ = line;
    fields_.clear();
    fieldStart_ = 0;
    open_ = QuotedField::kUnclosed;
    settled_ = false;
    malformed_ = false;
}

void QuotedFields::survivor(std::size_t at) {
    if (open_ != QuotedField::kUnclosed) {
        // It closes the open field, which must then end the line or be followed by FS.
        fields_.push_back({open_, at});
        open_ = QuotedField::kUnclosed;
        const std::size_t next = skipSpace(line_, at + 1, line_.size());
        if (next == line_.size())
            settled_ = true;
        else if (line_[next] != kFieldSeparator)
            settled_ = malformed_ = true;
        else
            fieldStart_ = next + 1;
        return;
    }
    // It opens a field when nothing but white space stands between the
    // field's start and it; otherwise it is text of a bare field.
    const std::size_t before = trimBack(line_, fieldStart_, at);
    if (before == fieldStart_ || line_[before - 1] == kFieldSeparator) open_ = at;
}

void QuotedFields::finish() {
    if (open_ == QuotedField::kUnclosed) return;
    fields_.push_back({open_, QuotedField::kUnclosed});
    open_ = QuotedField::kUnclosed;
}

}  // namespace trovek
