#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/plain_lines.h"

namespace trovek {
namespace {

using namespace std::string_literals;

// The vector scan against the byte-at-a-time scan, on lines that put every
// byte that matters at every offset within a vector, and lines cut short by
// the end of the window.
TEST(ScanLine, MatchesTheBytewiseScan) {
    const std::string alphabet = "\x1c\x1c\x1c\",  \t\v\f\0\r\n#\x85\xa0\xff" "abcdefgh"s;
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string window(random() % 100, 'x');
        for (char& byte : window)
            if (random() % 3 == 0) byte = alphabet[random() % alphabet.size()];
        const std::size_t size = window.size();
        window.append(64, '\n');  // readable bytes past the end, as the block reader leaves them
        const LineScan plain = scanLineBytewise(window.data(), window.data() + size);
        for (const LineScanFunction scan : supportedLineScans()) {
            const LineScan fast = scan(window.data(), window.data() + size);
            const std::string shown = ::testing::PrintToString(window.substr(0, size));
            ASSERT_EQ(fast.ended, plain.ended) << shown;
            ASSERT_EQ(fast.length, plain.length) << shown;
            if (plain.ended) {
                ASSERT_EQ(fast.plain, plain.plain) << shown;
                if (plain.plain) {
                    ASSERT_EQ(fast.hasComma, plain.hasComma) << shown;
                }
            }
        }
    }
}

TEST(ScanLine, PlainLines) {
    const std::pair<std::string, bool> cases[] = {
        {"a\x1c" "b c\x1c\x1c" "d\r", true},
        {"a,b\x1c" "c\n", true},
        {"\n", false},
        {"#a\n", false},
        {" a\n", false},
        {"a \n", false},
        {"a\x1c b\n", false},
        {"a \x1c" "b\n", false},
        {"a\"b\n", false},
        {"\x1c\n", true},
    };
    for (const auto& [line, plain] : cases) {
        const std::string padded = line + std::string(64, 'x');
        EXPECT_EQ(scanLineBytewise(padded.data(), padded.data() + line.size()).plain, plain) << line;
        for (const LineScanFunction scan : supportedLineScans())
            EXPECT_EQ(scan(padded.data(), padded.data() + line.size()).plain, plain) << line;
    }
}

}  // namespace
}  // namespace trovek
