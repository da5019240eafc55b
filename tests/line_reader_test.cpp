#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/line_reader.h"
#include "support/memory_source.h"
#include "textio/block_reader.h"

namespace trovek::reference {
namespace {

// Every line of `input`, as readRecordLine delivers them.
std::vector<std::string> readAllLines(std::string_view input, std::size_t piece = 7) {
    MemorySource source(input, piece);
    BlockReader reader(source, 5);
    ByteStream stream(reader);
    std::vector<std::string> lines;
    std::string line;
    while (readRecordLine(line, stream)) lines.push_back(line);
    return lines;
}

struct QuoteCase {
    std::string line;
    std::string expected;

    friend void PrintTo(const QuoteCase& c, std::ostream* out) {
        *out << ::testing::PrintToString(c.line) << " -> " << ::testing::PrintToString(c.expected);
    }
};

class QuoteRewriting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteRewriting, ByteReaderAndInMemoryNormalisationAgree) {
    const QuoteCase& c = GetParam();
    // The added LF ends the line, so a case's own text must hold no CR, LF or 0x1a, which would
    // split it or cut it short.
    EXPECT_EQ(readAllLines(c.line + "\n"), std::vector<std::string>{c.expected});
    std::string normalised;
    normaliseQuotes(c.line, normalised);
    EXPECT_EQ(normalised, c.expected);
}

using namespace std::string_literals;

// In "abc" x,y the second quote has x after its space and becomes an apostrophe; in "abc" ,x a
// comma follows the space and the quote stays. Some literals are split after \x1c because a
// following c would be read as another hex digit, and the s suffix keeps what follows a NUL.
INSTANTIATE_TEST_SUITE_P(Lines, QuoteRewriting, ::testing::Values(
    QuoteCase{R"("abc "def" ghi",x)", R"("abc 'def' ghi",x)"},
    QuoteCase{R"(ab"cd"ef)", "ab'cd'ef"},
    QuoteCase{R"("a""b")", R"("a''b")"},
    QuoteCase{R"(a,"b""c",d)", R"(a,"b''c",d)"},
    QuoteCase{R"("abc" x,y)", R"("abc' x,y)"},
    QuoteCase{R"("abc" ,x)", R"("abc" ,x)"},
    QuoteCase{R"("a,b",c)", R"("a,b",c)"},
    QuoteCase{R"("abc")", R"("abc")"},
    QuoteCase{R"("q" "r")", R"("q' 'r")"},
    QuoteCase{R"(x,"y"z)", R"(x,"y'z)"},
    QuoteCase{"\"a\"\f\"b\"", "\"a\"\f\"b\""},
    QuoteCase{"R1\x1c\"Jr\"\x1cx", "R1\x1c'Jr'\x1cx"},
    QuoteCase{"\"ab\"\x1c" "cd", "\"ab'\x1c" "cd"},
    QuoteCase{"Smith, \"Bob\"\x1cx", "Smith, \"Bob'\x1cx"},
    QuoteCase{"x\x1c\"ab\"", "x\x1c'ab'"},
    QuoteCase{"\"ab\"  \t", "\"ab\"  \t"},
    QuoteCase{"\"a\"  \0x"s, "\"a\"  \0x"s},
    QuoteCase{R"(ab"c,"d)", "ab'c,'d"},
    QuoteCase{"\"a\0b\""s, "\"a\0b'"s},
    QuoteCase{R"(""")", R"("'')"},
    QuoteCase{R"("""")", R"("''")"},
    QuoteCase{R"("")", R"("")"},
    QuoteCase{R"("it"'s)", R"("it''s)"},
    QuoteCase{"\v\"a\"", "\v'a'"},
    QuoteCase{"\xff\"a\"\x85,\xa0\"b\"", "\xff'a'\x85,\xa0'b'"}));

struct LineEndCase {
    std::string input;
    std::vector<std::string> lines;

    friend void PrintTo(const LineEndCase& c, std::ostream* out) {
        *out << ::testing::PrintToString(c.input) << " -> " << ::testing::PrintToString(c.lines);
    }
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, SplitLikeTextFiles) {
    // Pieces of one and two bytes cut between CR and LF, and around the put-back byte.
    for (std::size_t piece : {1, 2, 1000}) EXPECT_EQ(readAllLines(GetParam().input, piece), GetParam().lines);
}

// CR CR LF is two line ends, a lone CR and a pair, hence two empty lines, but a final line end
// adds no empty line. 0x1a ends the input: text before it on its line is still delivered, and at
// the start of a line it yields none.
INSTANTIATE_TEST_SUITE_P(Inputs, LineEnds, ::testing::Values(
    LineEndCase{"abc\rdef", {"abc", "def"}},
    LineEndCase{"abc\r\ndef\n", {"abc", "def"}},
    LineEndCase{"abc\r", {"abc"}},
    LineEndCase{"\n\nx", {"", "", "x"}},
    LineEndCase{"\r\r\n", {"", ""}},
    LineEndCase{"a\n\r\nb", {"a", "", "b"}},
    LineEndCase{"a\r\xff" "b\r\n", {"a", "\xff" "b"}},
    LineEndCase{"", {}},
    LineEndCase{"a\x1a" "b\nc\n", {"a"}},
    LineEndCase{"\x1a" "abc", {}},
    LineEndCase{"a\r\x1a\n", {"a"}}));

TEST(ReadRecordLine, LeavesTheLineAloneWhenNothingIsLeft) {
    MemorySource source("x");
    BlockReader reader(source);
    ByteStream stream(reader);
    std::string line = "previous";
    ASSERT_TRUE(readRecordLine(line, stream));
    EXPECT_EQ(line, "x");
    // The return value alone tells the end of input, since the string keeps the previous line.
    EXPECT_FALSE(readRecordLine(line, stream));
    EXPECT_EQ(line, "x");
}

}  // namespace
}  // namespace trovek::reference
