#include <gtest/gtest.h>

#include "driver/naming.h"

namespace trovek {
namespace {

TEST(OutputNameFor, CutsTheFileNameAtItsFirstFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"data.v2.fec", "data.csv"},
        {"123", "123.csv"},
        {"./in/x.fec", "./in/x.csv"},
        {"in.d/x.y.fec", "in.d/x.csv"},
        {"in.d/noext", "in.d/noext.csv"},
        {".hidden", ".hidden.csv"},
        {"in/.hidden.v2.fec", "in/.hidden.csv"},
        {"..x.fec", "..x.csv"},
        {"/abs/dir.v1/f", "/abs/dir.v1/f.csv"},
#ifdef _WIN32
        {"C:\\my.files\\a.fec", "C:\\my.files\\a.csv"},
        {"C:\\my.files/b.x.fec", "C:\\my.files/b.csv"},
#endif
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(outputNameFor(input), output) << input;
}

TEST(HasInputExtension, FecInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"a.fec", true},   {"OLD.FEC", true},     {"dir/x.Fec", true},  {".fec", true},
        {"a.csv", false},  {"a.fec.csv", false},  {"fec", false},       {"a.fe", false},
        {"a_fec", false},  {"", false},
#ifdef _WIN32
        {"x.fec.", true},  {"x.FEC . ", true},
#else
        {"x.fec.", false}, {"x.fec ", false},
#endif
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(hasInputExtension(path), expected) << path;
}

}  // namespace
}  // namespace trovek
