#include <gtest/gtest.h>

#include "driver/output_name.h"

namespace trovek {
namespace {

TEST(OutputNameFor, CutsTheFileNameAtItsFirstFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"data.v2.fec", "data.csv"},
        {"123", "123.csv"},
        {"./in/x.fec", "./in/x.csv"},
        {"in.d/x.y.fec", "in.d/x.csv"},
        {"in.d/noext", "in.d/noext.csv"},
        {".hidden", ".csv"},
        {"/abs/dir.v1/f", "/abs/dir.v1/f.csv"},
#ifdef _WIN32
        {"C:\\my.files\\a.fec", "C:\\my.files\\a.csv"},
        {"C:\\my.files/b.x.fec", "C:\\my.files/b.csv"},
#endif
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(outputNameFor(input), output) << input;
}

}  // namespace
}  // namespace trovek
