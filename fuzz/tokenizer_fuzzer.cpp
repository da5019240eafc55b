// The tokenizer on any text and any delimiter: it either throws the one error
// it may throw or describes fields that lie in order inside the text, carry
// no white space at their edges, and are separated by exactly one delimiter
// (with at most the quotes and white space around it). Without double quotes
// the fields are simply the trimmed pieces between delimiters. csvField
// leaves no double quote but the enclosing pair, and encloses exactly when
// the field holds a comma.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reference/tokenizer.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && fuzzing::isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && fuzzing::isSpace(text.back())) text.remove_suffix(1);
    return text;
}

void checkCsvField(const trovek::reference::Tokenizer& tokenizer, const std::string& field) {
    std::string plain = field;
    for (char& byte : plain)
        if (byte == '"') byte = '\'';
    const bool enclose = plain.find(',') != std::string::npos;
    const std::string rendered = tokenizer.csvField(field);
    FUZZ_CHECK(rendered == (enclose ? "\"" + plain + "\"" : plain));
}

void checkThrowsNoToken(const trovek::reference::Tokenizer& tokenizer, std::int32_t index) {
    try {
        (void)tokenizer.token(index);
        FUZZ_CHECK(!"token() accepted an index out of range");
    } catch (const std::domain_error& error) {
        FUZZ_CHECK(std::string(error.what()) == "//notoken");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Params params(data, size);
    // Mostly FS or comma, the delimiters that matter; sometimes any value.
    const unsigned char choice = params.byte();
    std::int32_t delimiter = choice < 96 ? 0x1c : choice < 192 ? ',' : static_cast<std::int32_t>(params.byte()) - 64;
    const std::string text(params.rest());

    std::vector<std::string> fields;
    bool unterminated = false;
    try {
        const trovek::reference::Tokenizer tokenizer(text, delimiter);
        for (std::int32_t i = 0; i < tokenizer.count(); ++i) fields.push_back(tokenizer.token(i));
        unterminated = tokenizer.hasUnterminatedQuote();
        checkThrowsNoToken(tokenizer, -1);
        checkThrowsNoToken(tokenizer, tokenizer.count());
        for (const std::string& field : fields) checkCsvField(tokenizer, field);
        checkCsvField(tokenizer, text);
    } catch (const std::domain_error& error) {
        FUZZ_CHECK(std::string(error.what()) == "//nopossible");
        FUZZ_CHECK(text.find('"') != std::string::npos);
        return 0;
    }

    if (text.find('\x1c') != std::string::npos) delimiter = 0x1c;
    const bool delimiterIsSpace = delimiter >= 0 && delimiter < 256 && fuzzing::isSpace(static_cast<char>(delimiter));
    const auto isDelimiter = [delimiter](char byte) { return static_cast<unsigned char>(byte) == delimiter; };

    FUZZ_CHECK(fields.empty() == trimmed(text).empty());
    FUZZ_CHECK(!unterminated || text.find('"') != std::string::npos);

    // Find each field in the text, in order. Between two fields lies one
    // delimiter with only white space and quotes (a field's own pair) around
    // it; before the first and after the last, only white space and quotes.
    const auto onlySpaceAndQuotes = [](std::string_view gap) {
        std::size_t quotes = 0;
        for (char byte : gap) {
            if (byte == '"')
                ++quotes;
            else
                FUZZ_CHECK(fuzzing::isSpace(byte));
        }
        FUZZ_CHECK(quotes <= 2);
    };
    const bool plainDelimiter = !delimiterIsSpace && delimiter != '"' && delimiter >= 0 && delimiter < 256;
    const std::string_view whole = text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(trimmed(fields[i]) == fields[i]);
        if (i > 0 && plainDelimiter) {
            const std::size_t separator = whole.find(static_cast<char>(delimiter), at);
            FUZZ_CHECK(separator != std::string_view::npos);
            onlySpaceAndQuotes(whole.substr(at, separator - at));
            at = separator + 1;
        }
        const std::size_t next = whole.find(fields[i], at);
        FUZZ_CHECK(next != std::string_view::npos);
        if (plainDelimiter) onlySpaceAndQuotes(whole.substr(at, next - at));
        at = next + fields[i].size();
    }
    if (plainDelimiter && !unterminated) onlySpaceAndQuotes(whole.substr(at));

    // Without quotes no field is quoted: the fields are the trimmed pieces.
    if (text.find('"') == std::string::npos && !delimiterIsSpace && !fields.empty()) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isDelimiter(text[i])) {
                pieces.emplace_back(trimmed(std::string_view(text).substr(start, i - start)));
                start = i + 1;
            }
        }
        FUZZ_CHECK(pieces == fields);
    }
    return 0;
}
