// The kinds a run keeps: --only=PATTERNS, comma-separated patterns in which
// `*` stands for any run of bytes and `?` for one byte, ASCII letters matched
// in either case. A record's kind is its first field, rendered as a table
// renders it (engine/table_rows.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovek {

class KindPatterns {
public:
    // None when the list cannot be taken: empty, or holding an empty pattern.
    static std::optional<KindPatterns> parse(std::string_view list);

    bool matches(std::string_view kind) const noexcept;

private:
    std::vector<std::string> patterns_;
};

// ASCII letters in upper case, every other byte as it is: kinds that differ
// only so are one kind.
char foldKindByte(char byte) noexcept;
std::string foldedKind(std::string_view kind);

}  // namespace trovek
