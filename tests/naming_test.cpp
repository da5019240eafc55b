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

// A table's name: plain kinds as they are, every other byte written as
// '+' and hex, devices and long names made safe.
TEST(TableFileFor, SafeReadableAndDistinct) {
    const std::pair<std::string, std::string> cases[] = {
        {"SA11AI", "SA11AI.csv"},
        {"sa11ai", "sa11ai.csv"},
        {"F3X-N_1", "F3X-N_1.csv"},
        {"SC/10", "SC+2F10.csv"},
        {"A B", "A+20B.csv"},
        {"", "+.csv"},
        {".x", "+2Ex.csv"},
        {"a+b", "a+2Bb.csv"},
        {"..\\..", "+2E+2E+5C+2E+2E.csv"},
        {"\xC9T\xC9", "+C9T+C9.csv"},
        {"CON", "CO+4E.csv"},
        {"nul", "nu+6C.csv"},
        {"Com7", "Com+37.csv"},
        {"LPT0", "LPT+30.csv"},
        {"COM10", "COM10.csv"},
        {"CONX", "CONX.csv"},
    };
    for (const auto& [kind, name] : cases) EXPECT_EQ(tableFileFor(kind), name) << kind;

    // Long names are cut, never inside a byte's form, and told apart by a
    // hash of the folded kind: twins in case share one name.
    const std::string slashes(300, '/');
    const std::string longName = tableFileFor(slashes);
    EXPECT_EQ(longName.size(), 159 + 1 + 16 + 4) << longName;  // 53 whole "+2F", '~', hash, ".csv"
    EXPECT_EQ(longName.substr(0, 6), "+2F+2F");
    EXPECT_EQ(longName[159], '~');
    const std::string letters(300, 'a');
    EXPECT_EQ(tableFileFor(letters).size(), 160 + 1 + 16 + 4);
    EXPECT_EQ(asciiFolded(tableFileFor(letters)), asciiFolded(tableFileFor(std::string(300, 'A'))));
    EXPECT_NE(tableFileFor(letters), tableFileFor(std::string(299, 'a') + "b"));
    EXPECT_EQ(tableFileFor(std::string(200, 'a')), std::string(200, 'a') + ".csv");
}

TEST(FilingNameFor, WithoutGzipThenTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234567.fec", "1234567"},   {"a.1.fec", "a.1"},     {"x.fec.gz", "x"},
        {"X.FEC.GZ", "X"},            {"2026/1234567.fec", "2026/1234567"},
        {"d.v1/noext", "d.v1/noext"}, {".hidden.fec", ".hidden"},
        {".fec", ".fec"},             {"x.gz", "x"},          {"plain", "plain"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(filingNameFor(path), name) << path;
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

// A filing's name, plain or compressed, is never an output's.
TEST(HasFilingExtension, FecGzOrZipInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"a.fec", true},     {"x.fec.GZ", true},  {"day.Zip", true},  {"dir/y.gz", true},
        {"a.csv", false},    {"a.gz.csv", false}, {"zip", false},     {"a.tgz", false},
        {"a.gzip", false},   {"", false},
#ifdef _WIN32
        {"day.zip. ", true},
#else
        {"day.zip.", false},
#endif
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(hasFilingExtension(path), expected) << path;
}

}  // namespace
}  // namespace trovek
