#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/line_fields.h"
#include "linereader/line_reader.h"

namespace trovek {
namespace {

using namespace std::string_literals;

// The first pass of every build against the line reader's own normalisation:
// the quotes it finds surviving are exactly the double quotes the normalised
// line keeps. Lines are made of the bytes the quote machine tells apart, some
// in runs long enough to carry its state from one vector to the next, and are
// followed by quotes that must not be read as part of them.
TEST(LineFields, SurvivingQuotesAreTheNormalisedLinesQuotes) {
    const std::string bytes = "\"\"\"\",,  \t\f\0\x1c\v'ab"s;
    std::mt19937 random(8);
    std::string normalised;
    std::vector<std::size_t> found;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = random() % 300;
        std::string line;
        while (line.size() < size) line.append(random() % 6 == 0 ? 1 + random() % 70 : 1, bytes[random() % bytes.size()]);
        normaliseQuotes(line, normalised);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < normalised.size(); ++i)
            if (normalised[i] == '"') expected.push_back(i);
        const std::string padded = line + std::string(64, '"');
        for (const LineFieldsBuild& build : supportedLineFields()) {
            build.survivingQuotes(std::string_view(padded).substr(0, line.size()), found);
            ASSERT_EQ(found, expected) << build.name << " " << ::testing::PrintToString(line);
        }
    }
}

}  // namespace
}  // namespace trovek
