#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "textio/input.h"
#include "textio/output.h"

namespace trovek {
namespace {

using namespace std::string_literals;

struct Converted {
    std::string output;
    std::vector<std::uint64_t> malformedLines;
    std::uint64_t lines = 0;

    bool operator==(const Converted&) const = default;
};

// Converts `input` with the fast loop or the reference loop, the input handed
// over in pieces of `piece` bytes and read in blocks of `block` bytes.
Converted convert(std::string_view input, bool fast, std::size_t piece = 1 << 20, std::size_t block = 1 << 16) {
    MemorySource source(input, piece);
    BlockReader reader(source, block);
    StringSink sink;
    OutputBuffer output(sink);
    Converted result;
    const auto onMalformed = [&result](std::uint64_t line) { result.malformedLines.push_back(line); };
    result.lines = (fast ? runConversion : runReferenceConversion)(reader, output, onMalformed).lines;
    output.flush();
    result.output = sink.bytes();
    return result;
}

struct ConversionCase {
    std::string input;
    std::string output;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, BothLoopsWriteTheRecords) {
    for (bool fast : {true, false}) EXPECT_EQ(convert(GetParam().input, fast).output, GetParam().output) << fast;
}

INSTANTIATE_TEST_SUITE_P(Records, Conversion, ::testing::Values(
    ConversionCase{"ID1\x1c" "ABC\x1c" "8.0\r\n", "ID1,ABC,8.0\r\n"},
    ConversionCase{"\n \t \r\n", ""},
    ConversionCase{"#note\x1cx\n   #note\n\"#q\"\x1cy\n", ""},
    ConversionCase{"\x1c#x", ",#x\r\n"},
    ConversionCase{"\x1c\x1c", ",,\r\n"},
    ConversionCase{"A\x1cSmith, John\x1csay \"hi\"", "A,\"Smith, John\",say 'hi'\r\n"},
    ConversionCase{" a \x1c b ", "a,b\r\n"},
    ConversionCase{"\0"s, "\0\r\n"s},
    ConversionCase{"a,b\0c"s, "\"a,b\0c\"\r\n"s},
    ConversionCase{"a\x1c" "b\x1a" "c\nd\n", "a,b\r\n"},
    ConversionCase{"\"a,b\"\x1c" "c", "\"a,b'\x1c" "c\"\r\n"},
    ConversionCase{"\xff\x85\x1c\xa0 x\r", "\xff\x85,\xa0 x\r\n"}));

TEST(Conversion, MalformedLinesAreSkippedAndNumbered) {
    const std::string input = "ok\r\n\"ab\",c\r\nnext\r\n\n\r\"q\"\0z\x1c\n\"y\" w"s;
    for (bool fast : {true, false}) {
        const Converted result = convert(input, fast);
        EXPECT_EQ(result.output, "ok\r\nnext\r\ny' w\r\n") << fast;
        EXPECT_EQ(result.malformedLines, (std::vector<std::uint64_t>{2, 6})) << fast;
        EXPECT_EQ(result.lines, 7u) << fast;
    }
}

// Random inputs over the bytes that matter, converted by both loops with the
// input cut at random places: the fast loop must never drift from the plain one.
TEST(Conversion, FastLoopMatchesReferenceOnRandomInput) {
    const std::string alphabet = "\x1c\",' \t\v\f\0\r\n\x85\xa0\xff#ab"s;
    std::mt19937 random(20261215);
    for (int round = 0; round < 4000; ++round) {
        std::string input(random() % 120, '\0');
        for (char& byte : input) byte = alphabet[random() % alphabet.size()];
        const std::size_t piece = 1 + random() % 9;
        const std::size_t block = 1 + random() % 16;
        const Converted reference = convert(input, false);
        ASSERT_EQ(convert(input, true, piece, block), reference) << ::testing::PrintToString(input);
    }
}

}  // namespace
}  // namespace trovek
