#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/archive.h"
#include "driver/messages.h"

namespace trovek {

// Lets GoogleTest print a clash in words when a comparison fails. It is found through the
// argument's type, so it has to stay outside the unnamed namespace below.
void PrintTo(const OutputClash& c, std::ostream* out) {
    *out << "{" << c.first << ", " << c.second << ", " << c.output << ", " << (c.asFolder ? "folder" : "file") << "}";
}

namespace {

// Deflated, with no flags and no link mark, so only the name can cause a refusal until a test
// changes another field.
ZipMember member(std::string name) {
    ZipMember m;
    m.name = std::move(name);
    m.method = 8;
    return m;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

std::vector<ZipMember> members(std::initializer_list<const char*> names) {
    std::vector<ZipMember> list;
    for (const char* name : names) list.push_back(member(name));
    return list;
}

// Where each name is written, or which words its refusal holds. Names that
// are not .fec members are left out of the plan.
TEST(PlanMembers, OutputsInsideTheFolderOrRefusals) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        const char* output;   // nullptr: refused
        const char* refusal;  // nullptr: converted or left out
    } cases[] = {
        {"2026/a.1.fec", "2026/a.1.csv", nullptr},
        {"B.FEC", "B.csv", nullptr},
        {"./x//y.Fec", "x/y.csv", nullptr},
        {".fec", ".csv", nullptr},
        {"\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80.fec", "\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80.csv", nullptr},
        {"/abs.fec", nullptr, "absolute"},
        {"C:x.fec", nullptr, "colon"},
        {"C:\\x.fec", nullptr, "colon"},
        {"..\\x.fec", nullptr, "backslash"},
        {"a\\b.fec", nullptr, "backslash"},
        {"../x.fec", nullptr, "\"..\""},
        {"a/../../x.fec", nullptr, "\"..\""},
        {"a/..", nullptr, nullptr},
        {"a\0b.fec"s, nullptr, "control byte"},
        {"a\x1b[2J.fec", nullptr, "control byte"},
        {"a\x7f.fec", nullptr, "control byte"},
        {"v1./x.fec", nullptr, "full stop or space"},
        {"v1 /x.fec", nullptr, "full stop or space"},
        {".../x.fec", nullptr, "full stop or space"},
        {"\xff.fec", nullptr, "UTF-8"},
        {"\xc0\xae.fec", nullptr, "UTF-8"},          // an overlong full stop
        {"\xed\xa0\x80.fec", nullptr, "UTF-8"},      // a surrogate
        {"\xe2\x82.fec", nullptr, "UTF-8"},          // cut short
        // Windows' device names, whatever follows a full stop, and the
        // characters it takes in no file name: refused on every system.
        {"CON.fec", nullptr, "device"},
        {"nul.fec", nullptr, "device"},
        {"sub/COM1.fec", nullptr, "device"},
        {"Lpt9.x.fec", nullptr, "device"},
        {"aux/a.fec", nullptr, "device"},
        {"prn .fec", nullptr, "device"},
        {"COM\xc2\xb9.fec", nullptr, "device"},      // COM and a superscript one
        {"conin$.fec", nullptr, "device"},
        {"COM10.fec", "COM10.csv", nullptr},
        {"CONX.fec", "CONX.csv", nullptr},
        {"NULL/con1.fec", "NULL/con1.csv", nullptr},
        {"q?.fec", nullptr, "Windows does not allow"},
        {"a<b>.fec", nullptr, "Windows does not allow"},
        {"pipe|.fec", nullptr, "Windows does not allow"},
        {"dq\".fec", nullptr, "Windows does not allow"},
        {"st*r/x.fec", nullptr, "Windows does not allow"},
        // Bounded: 1,024 bytes in all and 255 in a part.
        {std::string(255 - 4, 'a') + ".fec", "", nullptr},
        {std::string(255 - 3, 'a') + ".fec", nullptr, "255 bytes"},
        {std::string(256, 'd') + "/x.fec", nullptr, "255 bytes"},
        {repeated("d/", 508) + "abcd.fec", "", nullptr},
        {repeated("d/", 508) + "abcde.fec", nullptr, "1,024 bytes"},
        {"b/" + repeated("a/", 32760) + "x.fec", nullptr, "1,024 bytes"},
    };
    for (const auto& c : cases) {
        const std::vector<PlannedMember> plan = planMembers({member(c.name)});
        if (c.output == nullptr && c.refusal == nullptr) {
            EXPECT_TRUE(plan.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(plan.size(), 1u) << c.name;
        // "" for an output: the name itself, made .csv.
        const std::string output = c.output == nullptr ? ""
                                   : *c.output != 0   ? c.output
                                                      : c.name.substr(0, c.name.size() - 4) + ".csv";
        EXPECT_EQ(plan[0].output, output) << c.name;
        if (c.refusal) EXPECT_NE(plan[0].refusal.find(c.refusal), std::string::npos) << c.name << ": " << plan[0].refusal;
        else EXPECT_EQ(plan[0].refusal, "") << c.name;
    }
}

TEST(PlanMembers, PassesOverLinksUnreadMembersAndNonFecNames) {
    std::vector<ZipMember> list = members({"notes.txt", "dir.fec/", "a.fec.txt", "link.fec", "secret.fec", "bz.fec", "ok.fec"});
    // Positions in the list above: 3 is link.fec, 4 secret.fec, 5 bz.fec. The first three names
    // never reach the plan, so plan[0] is member 3.
    list[3].link = true;
    list[4].flags = 1;
    list[5].method = 12;
    const std::vector<PlannedMember> plan = planMembers(list);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].member, 3u);
    EXPECT_NE(plan[0].refusal.find("link"), std::string::npos);
    EXPECT_NE(plan[1].refusal.find("encrypted"), std::string::npos);
    EXPECT_NE(plan[2].refusal.find("method 12"), std::string::npos);
    EXPECT_EQ(plan[3].member, 6u);
    EXPECT_EQ(plan[3].output, "ok.csv");
}

TEST(FindClashes, SameFileInAnyCaseOrAFileWhereAFolderIsNeeded) {
    const struct {
        std::vector<ZipMember> members;
        std::vector<OutputClash> clashes;
    } cases[] = {
        {members({"a.fec", "b.fec", "a.fec.fec", "A/a.fec"}), {}},
        {members({"a.fec", "A.FEC"}), {{0, 1, "a.csv", false}}},
        {members({"d/x.fec", "./D//X.fec", "d/X.FEC"}), {{0, 1, "d/x.csv", false}, {0, 2, "d/x.csv", false}}},
        {members({"a.fec", "a.csv/b.fec"}), {{0, 1, "a.csv", true}}},
        {members({"x/B.csv/c.fec", "X/b.fec"}), {{1, 0, "X/b.csv", true}}},
        // Beyond ASCII, as NTFS compares names: Ä ä, Σ σ ς, Д д, Ａ ａ.
        {members({"\xc3\x84.fec", "\xc3\xa4.fec"}), {{0, 1, "\xc3\x84.csv", false}}},
        {members({"\xce\xa3.fec", "\xcf\x83.fec", "\xcf\x82.fec"}),
         {{0, 1, "\xce\xa3.csv", false}, {0, 2, "\xce\xa3.csv", false}}},
        {members({"\xd0\x94/a.fec", "\xd0\xb4/A.fec"}), {{0, 1, "\xd0\x94/a.csv", false}}},
        {members({"\xef\xbc\xa1.fec", "\xef\xbd\x81.fec"}), {{0, 1, "\xef\xbc\xa1.csv", false}}},
        {members({"\xc3\x89.fec", "\xc3\xa9.csv/x.fec"}), {{0, 1, "\xc3\x89.csv", true}}},
        // Neither full folding nor normalisation: ß is not ss, nor é e and an accent.
        {members({"\xc3\x9f.fec", "ss.fec", "\xc3\xa9.fec", "e\xcc\x81.fec"}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(findClashes(planMembers(c.members)), c.clashes) << c.members[0].name;

    // A member passed over writes nothing, so clashes with nothing.
    std::vector<ZipMember> list = members({"a.fec", "A.FEC"});
    list[1].flags = 1;
    EXPECT_TRUE(findClashes(planMembers(list)).empty());
}

// Which spans share a byte, whatever their order: each overlapping span
// names another that it overlaps, and the others none.
TEST(OverlapsAmong, EveryOverlappingSpanAndNoOther) {
    const struct {
        const char* what;
        std::vector<ByteSpan> spans;
        std::vector<bool> overlapping;
    } cases[] = {
        {"apart, and touching", {{0, 10}, {20, 30}, {10, 20}}, {false, false, false}},
        {"one shared many times", {{5, 50}, {5, 50}, {5, 50}}, {true, true, true}},
        {"a header inside the data before", {{0, 100}, {99, 140}, {140, 150}}, {true, true, false}},
        {"nested, found before the outer span", {{30, 40}, {0, 100}, {200, 300}}, {true, true, false}},
        {"overlapped only by a later span, beyond a longer one", {{0, 100}, {10, 20}, {150, 160}, {19, 30}},
         {true, true, false, true}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<std::optional<std::size_t>> overlaps = overlapsAmong(c.spans);
        ASSERT_EQ(overlaps.size(), c.spans.size()) << c.what;
        for (std::size_t span = 0; span < overlaps.size(); ++span) {
            EXPECT_EQ(overlaps[span].has_value(), c.overlapping[span]) << c.what << ", span " << span;
            if (!overlaps[span]) continue;
            const ByteSpan& a = c.spans[span];
            const ByteSpan& b = c.spans[*overlaps[span]];
            EXPECT_TRUE(*overlaps[span] != span && a.begin < b.end && b.begin < a.end) << c.what << ", span " << span;
        }
    }
}

// Names in messages, the archive's member names among them: as they are,
// unless a control byte is in them; then one shell word that gives the name
// back, so that no name can end a message's line or drive the terminal.
TEST(QuotedName, OnlyNamesWithControlBytesAreQuoted) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        // A run of control bytes shares one $'...' piece, as \r\n does; those without a short
        // escape take three octal digits. Apostrophes are escaped only once a control byte forces
        // quoting.
        const char* shown;
    } cases[] = {
        {"2026/a.1.fec", "2026/a.1.fec"},
        {"it's here.fec", "it's here.fec"},
        {"caf\xc3\xa9.fec", "caf\xc3\xa9.fec"},
        {"a\nb.fec", R"('a'$'\n''b.fec')"},
        {"\x1b[2J.fec", R"(''$'\033''[2J.fec')"},
        {"a\r\n", R"('a'$'\r\n')"},
        {"\t'x'\x7f", R"(''$'\t'\''x'\'''$'\177')"},
        {"a\0b"s, R"('a'$'\000''b')"},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedName(c.name), c.shown) << ::testing::PrintToString(c.name);
}

}  // namespace
}  // namespace trovek
