// Every kernel set this processor runs, held to the byte-at-a-time rules: the
// line scan to a scan written byte by byte, the first pass of the field path
// to the reference reader's own normalisation. The whole conversion is held
// to the reference in conversion_test.cpp and parallel_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/vectors_portable.h"
#include "reference/line_reader.h"
#include "rules/format.h"
#include "rule_bytes.h"
#include "support/surviving_quotes.h"

namespace trovek {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Which sets the build made, which this processor runs, and which one the
// program chose: the widest, tested below like every other.
TEST(Kernels, TheWidestSetThisProcessorRunsIsChosen) {
    std::string names;
    for (const Kernels& set : supportedKernels()) names += std::string(names.empty() ? "" : ", ") + set.name;
    std::cout << "kernel sets this processor runs: " << names << "; chosen: " << kernels().name << "\n";
    RecordProperty("kernel_sets", names);
    RecordProperty("chosen", kernels().name);
    ASSERT_FALSE(supportedKernels().empty());
    EXPECT_STREQ(supportedKernels().front().name, "portable");
    EXPECT_STREQ(kernels().name, supportedKernels().back().name);
#if defined(__x86_64__)
    EXPECT_NE(names.find("SSE2"), std::string::npos);
    EXPECT_EQ(names.find("AVX2") != std::string::npos, __builtin_cpu_supports("avx2") != 0);
#endif
}

// The plain-line rule (see engine/line_scan.h) one byte at a time.
LineScan scanBytewise(const char* begin, const char* end) {
    bool unquoted = true;  // plain but perhaps for double quotes
    bool hasQuote = false;
    bool hasComma = false;
    bool hasReset = false;
    bool oddQuotes = false;
    bool previousIsEdge = true;  // the line start is a field edge
    const char* p = begin;
    for (; p != end && !isLineEnd(*p); ++p) {
        const char byte = *p;
        const bool space = isFieldSpace(byte);
        if (byte == kCsvSeparator) hasComma = true;
        if (byte == kQuote) hasQuote = true, oddQuotes = !oddQuotes;
        if (isReaderReset(byte)) hasReset = true;
        if (space && previousIsEdge) unquoted = false;
        if (byte == kFieldSeparator && p != begin && isFieldSpace(p[-1])) unquoted = false;
        previousIsEdge = byte == kFieldSeparator;
    }
    const std::size_t length = static_cast<std::size_t>(p - begin);
    if (p == end) return {false, false, false, false, false, length};
    if (length == 0 || *begin == kCommentMarker || isFieldSpace(p[-1])) unquoted = false;
    return {true, unquoted && !hasQuote, hasComma, unquoted && hasQuote && !hasComma && !hasReset, oddQuotes, length};
}

// Lines that put every byte value, and the rules' bytes most often, at every
// offset within a vector, and lines cut short by the end of the bytes.
TEST(Kernels, LineScanMatchesTheBytewiseScan) {
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 100, 'x');
        for (char& byte : bytes)
            if (random() % 3 == 0) byte = random() % 4 == 0 ? kFieldSeparator : ruleWeightedByte(random);
        const std::size_t size = bytes.size();
        bytes.append(64, '\n');  // readable bytes past the end, as the block reader leaves them
        const LineScan expected = scanBytewise(bytes.data(), bytes.data() + size);
        for (const Kernels& set : supportedKernels()) {
            const LineScan fast = set.scanLine(bytes.data(), bytes.data() + size);
            const std::string shown = std::string(set.name) + " " + ::testing::PrintToString(bytes.substr(0, size));
            ASSERT_EQ(fast.ended, expected.ended) << shown;
            ASSERT_EQ(fast.length, expected.length) << shown;
            if (expected.ended) {
                ASSERT_EQ(fast.plain, expected.plain) << shown;
                ASSERT_EQ(fast.onlyQuotes, expected.onlyQuotes) << shown;
                if (expected.onlyQuotes) {
                    ASSERT_EQ(fast.oddQuotes, expected.oddQuotes) << shown;
                }
                if (expected.plain) {
                    ASSERT_EQ(fast.hasComma, expected.hasComma) << shown;
                }
            }
        }
    }
}

TEST(Kernels, PlainLines) {
    const std::pair<std::string, bool> cases[] = {
        {"a\x1c" "b c\x1c\x1c" "d\r", true}, {"a,b\x1c" "c\n", true}, {"\n", false},
        {"#a\n", false}, {" a\n", false}, {"a \n", false}, {"a\x1c b\n", false},
        {"a \x1c" "b\n", false}, {"a\"b\n", false}, {"\x1c\n", true},
    };
    for (const auto& [line, plain] : cases) {
        const std::string padded = line + std::string(64, 'x');
        EXPECT_EQ(scanBytewise(padded.data(), padded.data() + line.size()).plain, plain)
            << ::testing::PrintToString(line);
        for (const Kernels& set : supportedKernels())
            EXPECT_EQ(set.scanLine(padded.data(), padded.data() + line.size()).plain, plain)
                << set.name << " " << ::testing::PrintToString(line);
    }
}

// The first pass of every set against the reference reader's own
// normalisation: the quotes it finds surviving are exactly the double quotes
// the normalised line keeps. Lines are made of every byte value, quotes and
// the rules' bytes most often, some in runs long enough to carry the quote
// machine's state from one vector to the next, and are followed by quotes
// that must not be read as part of them.
TEST(Kernels, SurvivingQuotesAreTheNormalisedLinesQuotes) {
    std::mt19937 random(8);
    std::string normalised;
    std::vector<std::size_t> found;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = random() % 300;
        std::string line;
        while (line.size() < size)
            line.append(random() % 6 == 0 ? 1 + random() % 70 : 1, random() % 4 == 0 ? kQuote : ruleWeightedByte(random));
        reference::normaliseQuotes(line, normalised);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < normalised.size(); ++i)
            if (normalised[i] == kQuote) expected.push_back(i);
        const std::string padded = line + std::string(64, kQuote);
        for (const Kernels& set : supportedKernels()) {
            const SurvivingQuotesPass survivingQuotes = survivingQuotesOf(set);
            ASSERT_NE(survivingQuotes, nullptr) << "no first pass for the " << set.name << " set";
            survivingQuotes(std::string_view(padded).substr(0, line.size()), found);
            ASSERT_EQ(found, expected) << set.name << " " << ::testing::PrintToString(line);
        }
    }
}

// The plain copy of every set: FS made a comma, every other byte kept, and
// nothing written that the caller did not leave room for.
TEST(Kernels, PlainCopyTurnsFieldSeparatorsIntoCommas) {
    std::mt19937 random(9);
    for (int round = 0; round < 2000; ++round) {
        std::string source(random() % 200, 'x');
        for (char& byte : source) byte = static_cast<char>(random() % 4 == 0 ? kFieldSeparator : random() % 256);
        std::string expected = source;
        for (char& byte : expected)
            if (byte == kFieldSeparator) byte = kCsvSeparator;
        const std::string padded = source + std::string(64, kFieldSeparator);
        for (const Kernels& set : supportedKernels()) {
            std::string out(source.size() + 64, '\0');
            set.copyPlain(padded.data(), source.size(), out.data());
            ASSERT_EQ(out.substr(0, source.size()), expected) << set.name;
        }
    }
}

// Holds every set's one-pass plain path over `bytes` to the line-by-line
// rule: it takes exactly the whole lines, from the start, that end in CR LF,
// hold no reset (NUL, FF), and that the bytewise scan finds plain without a
// comma, or plain but for quotes when none begins the line; and writes their
// bytes with FS made a comma and quotes apostrophes. `padding` fills the
// readable bytes past the end.
void checkPlainRun(const std::string& bytes, char padding) {
    std::size_t expectedLength = 0;
    std::uint64_t expectedLines = 0;
    for (;;) {
        const LineScan scan = scanBytewise(bytes.data() + expectedLength, bytes.data() + bytes.size());
        const std::string_view line(bytes.data() + expectedLength, scan.length);
        std::string unquoted(line);  // the line as it would be without its quotes
        std::replace(unquoted.begin(), unquoted.end(), kQuote, 'x');
        unquoted += '\n';
        const LineScan withoutQuotes = scanBytewise(unquoted.data(), unquoted.data() + unquoted.size());
        const bool taken = withoutQuotes.plain && !withoutQuotes.hasComma && line.front() != kQuote &&
                           line.find_first_of("\0\f"sv) == line.npos;
        const std::size_t end = expectedLength + scan.length;
        if (!scan.ended || !taken || end + 1 >= bytes.size() || bytes[end] != kCR || bytes[end + 1] != kLF) break;
        expectedLength = end + 2;
        ++expectedLines;
    }
    std::string expected = bytes.substr(0, expectedLength);
    for (char& byte : expected) {
        if (byte == kFieldSeparator) byte = kCsvSeparator;
        if (byte == kQuote) byte = kApostrophe;
    }
    const std::string padded = bytes + std::string(64, padding);
    for (const Kernels& set : supportedKernels()) {
        std::string out(bytes.size() + 64, '\0');
        const PlainRun run = set.copyPlainLines(padded.data(), padded.data() + bytes.size(), out.data());
        const std::string shown = std::string(set.name) + " " + ::testing::PrintToString(bytes);
        ASSERT_EQ(run.length, expectedLength) << shown;
        ASSERT_EQ(run.lines, expectedLines) << shown;
        ASSERT_EQ(out.substr(0, run.length), expected) << shown;
    }
}

// Lines short enough, and holding every byte value and the rules' bytes
// most often, that the run's every test, and every CR LF, falls on a
// stride's edge too.
TEST(Kernels, PlainLinesRunStopsWhereTheLineByLineRuleDoes) {
    std::mt19937 random(10);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const std::size_t lineCount = random() % 12;
        for (std::size_t line = 0; line < lineCount; ++line) {
            const std::size_t size = random() % 40;
            for (std::size_t i = 0; i < size; ++i)
                bytes.push_back(random() % 8 == 0 ? ruleWeightedByte(random) : 'x');
            if (random() % 16 != 0) bytes += "\r\n";
        }
        checkPlainRun(bytes, random() % 2 ? '\n' : '"');
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Every reason for a run to stop, and a CR LF, placed at each byte around a
// stride's edge, in a line that began in the stride before or begins at the
// edge, with more lines after it or as the last bytes: the run carries state
// across that edge.
TEST(Kernels, PlainLinesRunCarriesAcrossTheStrideEdge) {
    const std::string specials[] = {"\r", "\r\n", "\n", " \r\n", "\x1c ", " \x1c", "\"", "\0\""s, "\fx\"", ",", "\r\n#", "\r\n\"", "\r\n ", "\r\n\r\n"};
    for (const std::string& special : specials) {
        for (std::size_t at = 50; at < 80; ++at) {
            for (const std::size_t lineStart : {std::size_t{0}, std::size_t{30}, std::size_t{64}}) {
                if (lineStart > at) continue;
                std::string bytes;  // whole plain lines up to lineStart
                while (lineStart - bytes.size() >= 8) bytes += "ab\r\n";
                if (bytes.size() < lineStart) bytes += std::string(lineStart - bytes.size() - 2, 'x') + "\r\n";
                bytes.append(at - bytes.size(), 'x');
                std::string withReset = bytes;  // a reset early in the line, a stride or less before the special bytes
                if (lineStart + 1 < at) withReset[lineStart + 1] = '\0';
                checkPlainRun(withReset + special + "\r\nab\"c\r\n", '\n');
                bytes += special;
                checkPlainRun(bytes, '\n');  // the bytes end with it, too
                bytes += "yz\x1cw\r\nnext\r\n";
                checkPlainRun(bytes, '\n');
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// The portable set's word primitives byte by byte: every pair of byte values,
// in every lane, beside lanes that hold other values, so that a carry or
// borrow leaking into a neighbour shows.
TEST(Kernels, WordPrimitivesWorkOnEachByteApart) {
    using Ops = kernel::WordOps;
    const auto lane = [](Ops::Vector v, int i) { return static_cast<unsigned>(v >> (8 * i) & 0xFF); };
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            char left[8], right[8];
            for (int i = 0; i < 8; ++i) {
                left[i] = static_cast<char>(a + 37 * i);
                right[i] = static_cast<char>(i % 2 ? b : b + 91 * i);
            }
            const Ops::Vector x = Ops::load(left), y = Ops::load(right);
            const Ops::Vector equal = Ops::equal(x, y), sum = Ops::add(x, y), difference = Ops::subtract(x, y),
                              least = Ops::minimum(x, y);
            for (int i = 0; i < 8; ++i) {
                const auto l = static_cast<unsigned char>(left[i]), r = static_cast<unsigned char>(right[i]);
                ASSERT_EQ(lane(equal, i), l == r ? 0xFFu : 0u) << l << " " << r;
                ASSERT_EQ(lane(sum, i), (l + r) & 0xFFu) << l << " " << r;
                ASSERT_EQ(lane(difference, i), (l - r) & 0xFFu) << l << " " << r;
                ASSERT_EQ(lane(least, i), std::min(l, r)) << l << " " << r;
            }
        }
    }
    std::mt19937_64 random(7);
    for (int round = 0; round < 1000; ++round) {
        const Ops::Vector v = random();
        std::uint64_t expected = 0;
        for (int i = 0; i < 8; ++i) expected |= std::uint64_t{lane(v, i) >> 7} << i;
        ASSERT_EQ(Ops::bits(v), expected);
    }
}

}  // namespace
}  // namespace trovek
