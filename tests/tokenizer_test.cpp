#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "reference/tokenizer.h"

namespace trovek::reference {
namespace {

using namespace std::string_literals;

constexpr std::int32_t kFS = 0x1C;

std::vector<std::string> fieldsOf(const Tokenizer& tokenizer) {
    std::vector<std::string> fields;
    for (std::int32_t i = 0; i < tokenizer.count(); ++i) fields.push_back(tokenizer.token(i));
    return fields;
}

struct SplitCase {
    std::string text;
    std::vector<std::string> fields;
    bool unterminated = false;
    std::int32_t delimiter = kFS;

    friend void PrintTo(const SplitCase& c, std::ostream* out) {
        *out << ::testing::PrintToString(c.text) << " -> " << ::testing::PrintToString(c.fields)
             << (c.unterminated ? " (unterminated)" : "") << " delimiter " << c.delimiter;
    }
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, FieldsAndFlag) {
    const SplitCase& c = GetParam();
    const Tokenizer tokenizer(c.text, c.delimiter);
    EXPECT_EQ(fieldsOf(tokenizer), c.fields);
    EXPECT_EQ(tokenizer.hasUnterminatedQuote(), c.unterminated);
}

// Blank text has no fields, yet a single delimiter makes two empty ones, and three make four.
// Inside quotes a delimiter is data, while blanks at either end are still trimmed. A quote in
// mid-field, as in ab"c, is plain data, and an apostrophe does not close a quoted field. Bytes
// 0x85 and 0xa0 are not trimmed as blanks.
INSTANTIATE_TEST_SUITE_P(Texts, Splitting, ::testing::Values(
    SplitCase{"", {}},
    SplitCase{"   ", {}},
    SplitCase{"a", {"a"}},
    SplitCase{" a \x1c b ", {"a", "b"}},
    SplitCase{"a\x1c", {"a", ""}},
    SplitCase{"\x1c", {"", ""}},
    SplitCase{"\x1c\x1c", {"", "", ""}},
    SplitCase{"\x1c\x1c\x1c", {"", "", "", ""}},
    SplitCase{"\"a b\" \x1c" "c", {"a b", "c"}},
    SplitCase{"\"  a  \"", {"a"}},
    SplitCase{"\"ab\"\x1c\"cd\"", {"ab", "cd"}},
    SplitCase{"\"abc", {"abc"}, true},
    SplitCase{"x\x1c\"ab", {"x", "ab"}, true},
    SplitCase{"\"ab'\x1c" "cd", {"ab'\x1c" "cd"}, true},
    SplitCase{"\"\"", {""}},
    SplitCase{"\"", {""}, true},
    SplitCase{"\"   ", {""}, true},
    SplitCase{"\"a\x1c" "b\"\x1c" "c", {"a\x1c" "b", "c"}},
    SplitCase{"\"x\"  \x1c  ", {"x", ""}},
    SplitCase{"\v\f\r\na\t\x1c\x85" "b\xa0", {"a", "\x85" "b\xa0"}},
    SplitCase{"a\0b\x1c" "c"s, {"a\0b"s, "c"}},
    SplitCase{"ab\"c", {"ab\"c"}},
    SplitCase{"a,b\x1c" "c", {"a,b", "c"}, false, ','},
    SplitCase{" \"a\" , \"b\" ", {"a", "b"}, false, ','}));

// The throw must come from the constructor, before any token is asked for; after a closing quote
// just blanks, the delimiter or the end may follow.
TEST(Tokenizer, QuotedFieldFollowedByOtherTextIsMalformed) {
    for (const std::string text : {"\"ab\"c", "\"a\"\"b\"", "a b\x1c\"c\" d"}) {
        try {
            Tokenizer tokenizer(text, kFS);
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::domain_error& error) {
            EXPECT_STREQ(error.what(), "//nopossible") << text;
        }
    }
    EXPECT_THROW(Tokenizer("\"a\" x", ','), std::domain_error);
}

TEST(Tokenizer, TokenOutOfRange) {
    const Tokenizer tokenizer("a\x1c" "b", kFS);
    // Two fields have indexes 0 and 1, so -1 and 2 lie just outside on either side.
    for (std::int32_t index : {-1, 2}) {
        try {
            (void)tokenizer.token(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const std::domain_error& error) {
            EXPECT_STREQ(error.what(), "//notoken");
        }
    }
}

TEST(Tokenizer, CsvField) {
    const Tokenizer tokenizer("", kFS);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Smith, John", "\"Smith, John\""},
        {"say \"hi\"", "say 'hi'"},
        {"a \"b\", c", "\"a 'b', c\""},
        {"", ""},
        {" lead, trail ", "\" lead, trail \""},
        {"a,b\0c"s, "\"a,b\0c\""s},
    };
    for (const auto& [field, rendered] : cases) EXPECT_EQ(tokenizer.csvField(field), rendered);
}

}  // namespace
}  // namespace trovek::reference
