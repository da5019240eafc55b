// Splitting one record line into trimmed fields, and rendering a field as CSV,
// one byte at a time: the reference the engine's field path is tested against.
//
// Fields are separated by a delimiter byte and trimmed of white space (space,
// HT, LF, VT, FF, CR). A field whose first non-white byte is a double quote is
// quoted: it ends at the next double quote, and the delimiter is ordinary
// inside it. A doubled quote is not an escape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZEP::etc {

// Thrown when a quoted field runs to the end of the text; caught by the
// tokenizer itself, which then keeps that field and flags the line.
struct noTRAILINGQUOTE {};

}  // namespace ZEP::etc

namespace trovek::reference {

class Tokenizer {
public:
    struct TokenSpan {
        std::int32_t begin;  // first byte of the field in the tokenizer's copy
        std::int32_t end;    // one past its last byte
    };

    // Copies `text` and splits it. If the text holds an FS byte anywhere, FS
    // is the delimiter whatever was passed. Throws std::domain_error
    // "//nopossible" when a quoted field is followed, after white space, by
    // anything but the delimiter or the end of the text, and
    // std::length_error for a text of 2 GiB or more.
    Tokenizer(const std::string& text, std::int32_t delimiter);

    std::int32_t count() const noexcept { return static_cast<std::int32_t>(spans.size()); }

    // The text of field `index`; throws std::domain_error "//notoken" when
    // index is negative or not below count().
    std::string token(std::int32_t index) const;

    // Whether the last field's opening quote was never closed; that field then
    // runs to the end of the text.
    bool hasUnterminatedQuote() const noexcept { return unterminatedQuote; }

    // `field` with its double quotes made apostrophes, enclosed in double
    // quotes when it holds a comma.
    std::string csvField(std::string field) const;

private:
    void scanToken();
    std::size_t skipSpace(std::size_t from, std::size_t end) const noexcept;
    std::size_t trimSpaceBack(std::size_t begin, std::size_t from) const noexcept;
    std::size_t findQuote(std::size_t from, std::size_t end) const noexcept;

    std::string text;
    std::vector<TokenSpan> spans;
    bool unterminatedQuote = false;
    std::size_t fieldStart = 0;
    std::size_t cursor = 0;
    std::int32_t delimiter;
};

}  // namespace trovek::reference
