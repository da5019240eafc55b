#include "reference/tokenizer.h"

#include <limits>
#include <stdexcept>

#include "rules/csv_field.h"
#include "rules/format.h"

namespace trovek::reference {

Tokenizer::Tokenizer(const std::string& text_, std::int32_t delimiter_) : text(text_), delimiter(delimiter_) {
    // Spans store offsets as 32-bit integers, so a longer text would not survive the narrowing in
    // scanToken.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("//toolong");
    fieldStart = cursor = skipSpace(0, text.size());
    if (text.find(kFieldSeparator) != std::string::npos) delimiter = static_cast<unsigned char>(kFieldSeparator);
    // Blank text yields no fields, whereas "," yields two empty ones: a trailing delimiter gets
    // one more scan.
    if (fieldStart == text.size()) return;
    try {
        for (;;) {
            scanToken();
            if (fieldStart == text.size()) return;
            if (static_cast<unsigned char>(text[cursor]) != delimiter) throw std::domain_error("//nopossible");
            fieldStart = ++cursor;
        }
    } catch (ZEP::etc::noTRAILINGQUOTE) {
        unterminatedQuote = true;
    }
}

void Tokenizer::scanToken() {
    const std::size_t end = text.size();
    fieldStart = cursor = skipSpace(cursor, end);
    const bool quoted = cursor != end && text[cursor] == kQuote;
    if (quoted) {
        fieldStart = cursor = skipSpace(cursor + 1, end);
        cursor = findQuote(cursor, end);
    } else {
        while (cursor != end && static_cast<unsigned char>(text[cursor]) != delimiter) ++cursor;
    }
    const std::size_t fieldEnd = trimSpaceBack(fieldStart, cursor);
    // Stored before the check for a missing closing quote, so an unterminated field is kept. For
    // `"ab" ,c` the span is 1 to 3 and cursor ends on the comma at 5.
    spans.push_back({static_cast<std::int32_t>(fieldStart), static_cast<std::int32_t>(fieldEnd)});
    if (quoted) {
        if (cursor == end) throw ZEP::etc::noTRAILINGQUOTE();
        cursor = skipSpace(cursor + 1, end);
    }
    fieldStart = cursor;
}

std::size_t Tokenizer::skipSpace(std::size_t from, std::size_t end) const noexcept {
    while (from != end && isFieldSpace(text[from])) ++from;
    return from;
}

std::size_t Tokenizer::trimSpaceBack(std::size_t begin, std::size_t from) const noexcept {
    while (from != begin && isFieldSpace(text[from - 1])) --from;
    return from;
}

std::size_t Tokenizer::findQuote(std::size_t from, std::size_t end) const noexcept {
    // npos is the largest size_t, so a failed search also returns end.
    const std::size_t at = text.find(kQuote, from);
    return at < end ? at : end;
}

std::string Tokenizer::token(std::int32_t index) const {
    if (index < 0 || index >= count()) throw std::domain_error("//notoken");
    const TokenSpan& span = spans[static_cast<std::size_t>(index)];
    return text.substr(static_cast<std::size_t>(span.begin), static_cast<std::size_t>(span.end - span.begin));
}

std::string Tokenizer::csvField(std::string field) const {
    std::string rendered(field.size() + 2, char{});
    rendered.resize(static_cast<std::size_t>(writeCsvField(rendered.data(), field) - rendered.data()));
    return rendered;
}

}  // namespace trovek::reference
