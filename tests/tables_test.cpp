#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rule_bytes.h"
#include "driver/naming.h"
#include "driver/table_set.h"
#include "engine/convert.h"
#include "engine/kernels.h"
#include "reference/tables.h"
#include "support/collected_tables.h"
#include "support/every_kernel_set.h"
#include "support/memory_source.h"
#include "textio/block_reader.h"

namespace trovek {
namespace {

using namespace std::string_literals;
using reference::NamedFiling;
using reference::ReferenceTable;

struct TableRun {
    std::vector<NamedFiling> filings;
    bool rawBytes = false;
    const KindPatterns* only = nullptr;
};

// Converts every filing of `run` in turn into `sink` on `threads` threads,
// each filing handed over in reads of `readSize` bytes and read in blocks
// of `block`.
template <class Sink>
void convertRun(const TableRun& run, Sink& sink, unsigned threads, std::size_t readSize, std::size_t block) {
    for (const NamedFiling& filing : run.filings) {
        MemorySource source(filing.bytes, readSize);
        BlockReader reader(source, block);
        const TableFormat format{renderTableField(filing.name, run.rawBytes), run.rawBytes, run.only,
                                 [&sink](std::string_view key) { return sink.knownWidth(key); }};
        convertToTables(reader, sink, format, threads);
    }
}

std::vector<ReferenceTable> engineTables(const TableRun& run, unsigned threads, std::size_t readSize = 1 << 20,
                                         std::size_t block = 1 << 16) {
    CollectedTables sink;
    convertRun(run, sink, threads, readSize, block);
    return sink.tables();
}

std::vector<ReferenceTable> referenceTables(const TableRun& run) {
    return reference::runTables(run.filings, run.rawBytes, run.only);
}

// The first difference between two sets of tables, down to the row.
::testing::AssertionResult sameTables(const std::vector<ReferenceTable>& got, const std::vector<ReferenceTable>& want) {
    for (std::size_t t = 0; t < std::max(got.size(), want.size()); ++t) {
        if (t == got.size()) return ::testing::AssertionFailure() << "missing table " << ::testing::PrintToString(want[t].kind);
        if (t == want.size()) return ::testing::AssertionFailure() << "extra table " << ::testing::PrintToString(got[t].kind);
        const ReferenceTable &a = got[t], &b = want[t];
        if (a.kind != b.kind || a.width != b.width)
            return ::testing::AssertionFailure() << "table " << t << ": " << ::testing::PrintToString(a.kind) << " of "
                                                 << a.width << " fields, not " << ::testing::PrintToString(b.kind)
                                                 << " of " << b.width;
        if (a.text != b.text) {
            std::size_t at = 0;
            while (at < a.text.size() && at < b.text.size() && a.text[at] == b.text[at]) ++at;
            const std::size_t row = a.text.rfind(kRecordEnd, at) == std::string::npos ? 0 : a.text.rfind(kRecordEnd, at) + 2;
            return ::testing::AssertionFailure() << "table " << ::testing::PrintToString(a.kind) << " from byte " << row
                                                 << ":\n  got  " << ::testing::PrintToString(a.text.substr(row, 200))
                                                 << "\n  want " << ::testing::PrintToString(b.text.substr(row, 200));
        }
    }
    return ::testing::AssertionSuccess();
}

// --- The rules, by hand -----------------------------------------------------

struct TablesCase {
    const char* what;
    std::string filing;
    bool rawBytes;
    const char* only;  // patterns, or none
    std::vector<std::pair<std::string, std::string>> tables;  // kind, text

    friend void PrintTo(const TablesCase& c, std::ostream* out) { *out << c.what; }
};

class TableRules : public ::testing::TestWithParam<TablesCase> {};

// The reference and the engine, on one thread with every kernel set and on
// three with blocks of a few bytes, write exactly the tables written here.
TEST_P(TableRules, BothWriteTheTables) {
    const TablesCase& c = GetParam();
    const std::optional<KindPatterns> only = c.only ? KindPatterns::parse(c.only) : std::nullopt;
    const TableRun run{{{"f", c.filing}}, c.rawBytes, only ? &*only : nullptr};
    std::vector<ReferenceTable> expected;
    for (const auto& [kind, text] : c.tables) {
        const std::string header = text.substr(0, text.find(kRecordEnd));
        expected.push_back({kind, static_cast<std::uint32_t>(std::count(header.begin(), header.end(), ',')), text});
    }
    EXPECT_TRUE(sameTables(referenceTables(run), expected)) << "reference";
    atEveryWidth([&] { EXPECT_TRUE(sameTables(engineTables(run, 1), expected)); });
    EXPECT_TRUE(sameTables(engineTables(run, 3, 5, 7), expected)) << "three threads";
}

INSTANTIATE_TEST_SUITE_P(Rules, TableRules, ::testing::Values(
    TablesCase{"a quoted field is not closed by a quote before its end", "K\x1c\"ab\",c\n", false, nullptr,
               {{"K", "filing,field1,field2\r\nf,K,\"'ab',c\"\r\n"}}},
    TablesCase{"fields quoted whole lose their quotes, white space is trimmed first",
               "\"SA\"\x1c \"a\" \x1c\"\"\x1c\" b \"\x1c\"\x1c\"x\"y\"\r\n", false, nullptr,
               {{"SA", "filing,field1,field2,field3,field4,field5,field6\r\nf,SA,a,, b ,',x'y\r\n"}}},
    TablesCase{"bytes that are not UTF-8 are read as Windows-1252",
               "N\x1cJOS\xC9\x1c\xC3\xA9t\xE9\x1c\x80\x9D\xFF\x1c\xC3\x1c\xED\xA0\x80\x1c\xC0\xAF\x1c\xF0\x9F\x98\x80\n",
               false, nullptr,
               {{"N", "filing,field1,field2,field3,field4,field5,field6,field7,field8\r\n"
                      "f,N,JOS\xC3\x89,\xC3\xA9t\xC3\xA9,\xE2\x82\xAC\xC2\x9D\xC3\xBF,\xC3\x83,\xC3\xAD\xC2\xA0\xE2\x82\xAC,"
                      "\xC3\x80\xC2\xAF,\xF0\x9F\x98\x80\r\n"}}},
    TablesCase{"NUL is left out, a split sequence is not UTF-8", "N\x1c" "a\0b\x1c\xC3\0\xA9\x1c\0\n"s, false, nullptr,
               {{"N", "filing,field1,field2,field3,field4\r\nf,N,ab,\xC3\x83\xC2\xA9,\r\n"}}},
    TablesCase{"raw bytes keep every byte, NUL among them", "N\x1c" "a\0b\x1cJOS\xC9\x1c \"q\" \n"s, true, nullptr,
               {{"N", "filing,field1,field2,field3,field4\r\nf,N,a\0b,JOS\xC9,q\r\n"s}}},
    TablesCase{"kinds differ in case alone: one table, named as first met, each row its own",
               "SA11AI\x1c" "1\nsa11ai\x1c" "2\x1c" "3\nSb\x1c" "4\n Sa11Ai \x1c" "5\n", false, nullptr,
               {{"SA11AI", "filing,field1,field2,field3\r\nf,SA11AI,1,\r\nf,sa11ai,2,3\r\nf,Sa11Ai,5,\r\n"},
                {"Sb", "filing,field1,field2\r\nf,Sb,4\r\n"}}},
    TablesCase{"comments and white space lines are left out, every other line is a record",
               "#c\x1cx\n \"#q\"\x1cy\r\n \t\v\f\r\n\r\x1c\n\0\n#\n"s, false, nullptr,
               {{"", "filing,field1,field2\r\nf,,\r\nf,,\r\n"}}},
    TablesCase{"every line end, 0x1A ends the filing, the last line may have none",
               "A\x1c" "1\rA\x1c" "2\r\n\nA\x1c" "3\x1c" "4\nB\rA\x1a" "C\n", false, nullptr,
               {{"A", "filing,field1,field2,field3\r\nf,A,1,\r\nf,A,2,\r\nf,A,3,4\r\nf,A,,\r\n"},
                {"B", "filing,field1\r\nf,B\r\n"}}},
    TablesCase{"a field with a comma is enclosed, a kind with one too",
               "a,b\x1cSmith, John\x1c x,\n", false, nullptr,
               {{"a,b", "filing,field1,field2,field3\r\nf,\"a,b\",\"Smith, John\",\"x,\"\r\n"}}},
    TablesCase{"--only matches the kind in either case, after its quotes and its text rule",
               "SA11AI\x1c" "1\nSB21B\x1c" "2\n\"sa17\"\x1c" "3\nS\xC9\x1c" "4\nTEXT\x1c" "5\n", false, "SA*,s\xC3\x89",
               {{"SA11AI", "filing,field1,field2\r\nf,SA11AI,1\r\n"}, {"sa17", "filing,field1,field2\r\nf,sa17,3\r\n"},
                {"S\xC3\x89", "filing,field1,field2\r\nf,S\xC3\x89,4\r\n"}}},
    TablesCase{"--only never keeps a comment", "#A\x1c" "1\nA\x1c" "2\n", false, "*",
               {{"A", "filing,field1,field2\r\nf,A,2\r\n"}}}));

// The filing column is rendered as a field is, and every filing of a run
// adds its rows to the tables the run has, padded to the widest of all.
TEST(TableRules, FilingsShareTablesInRunOrder) {
    const TableRun run{{{"2026/1", "SA\x1c" "1\nHDR\x1c" "x\n"}, {" a,b ", "sa\x1c" "2\x1c" "3\n"}, {"JOS\xC9", "HDR\n"}}};
    const std::vector<ReferenceTable> expected{
        {"SA", 3, "filing,field1,field2,field3\r\n2026/1,SA,1,\r\n\"a,b\",sa,2,3\r\n"},
        {"HDR", 2, "filing,field1,field2\r\n2026/1,HDR,x\r\nJOS\xC3\x89,HDR,\r\n"}};
    EXPECT_TRUE(sameTables(referenceTables(run), expected));
    EXPECT_TRUE(sameTables(engineTables(run, 1), expected));
    EXPECT_TRUE(sameTables(engineTables(run, 2, 3, 4), expected));
}

// --- Generated filings ------------------------------------------------------

// A filing of many kinds, as filings are and as they go wrong: kinds of
// their own widths whose rows leave out trailing fields, twins in another
// case, quoted kinds and fields, fields quoted whole, commas, white space at
// every edge, every line end, comments, lines of white space, NUL, text
// bytes that are UTF-8 and that are not, now and then any byte at all, a
// 0x1A, a last line without its end.
class FilingMaker {
public:
    explicit FilingMaker(std::uint32_t seed) : random_(seed) {}

    std::mt19937& random() { return random_; }

    // In a clean filing most lines are simple (plain fields alone, which the
    // engine copies whole) and the rest have one thing that is not, at any
    // place in the line: what must stop the copy wherever it falls.
    std::string filing(std::size_t lines) {
        clean_ = random_() % 3 == 0;
        std::string out;
        for (std::size_t line = 0; line < lines; ++line) {
            const unsigned pick = random_() % 40;
            if (pick == 0) {
                out += pickOf({"", " ", " \t\v\f ", "\f"});
            } else if (pick == 1) {
                out += pickOf({"#", "# note\x1c" "x", " \"#q\"\x1c" "y", "#SA11AI\x1c" "1"});
            } else if (pick == 2) {
                for (std::size_t i = random_() % 12; i != 0; --i) out += ruleWeightedByte(random_);
            } else {
                record(out);
            }
            if (line + 1 < lines || random_() % 3 != 0) out += pickOf({"\n", "\r\n", "\r"});
        }
        if (random_() % 10 == 0 && !out.empty()) out.insert(random_() % out.size(), 1, kEndOfText);
        return out;
    }

private:
    struct Kind {
        const char* spelling;
        unsigned width;
    };

    std::string pickOf(std::initializer_list<const char*> choices) {
        return *(choices.begin() + random_() % choices.size());
    }

    void record(std::string& out) {
        static const Kind kinds[] = {{"HDR", 4},    {"F3X", 9},     {"SA11AI", 14}, {"sa11ai", 14}, {"Sa11Ai", 3},
                                     {"SB21B", 10}, {"SC/10", 6},   {"TEXT", 4},    {"", 2},        {"S\xC9" "D", 3},
                                     {"s\xC9" "d", 5}, {"\"SA11AI\"", 14}, {" SB21B ", 12}, {"a,b", 2}, {"\xC3\xA9t\xC3\xA9", 2}};
        const Kind& kind = kinds[random_() % (clean_ ? 9 : std::size(kinds))];  // the first nine are plain
        if (!clean_ && random_() % 8 == 0) out += edgeSpace();
        out += kind.spelling;
        const unsigned fields = random_() % 4 == 0 ? kind.width : random_() % (kind.width + 1);
        const bool quotedWhole = !clean_ && random_() % 6 == 0;
        for (unsigned f = 0; f < fields; ++f) {
            out += kFieldSeparator;
            if (quotedWhole) out += kQuote;
            field(out);
            if (quotedWhole) out += kQuote;
        }
        if (!clean_ && random_() % 8 == 0) out += edgeSpace();
    }

    std::string edgeSpace() { return std::string(1 + random_() % 3, " \t\v\f"[random_() % 4]); }

    void field(std::string& out) {
        if (clean_) {
            const std::size_t length = random_() % 5 == 0 ? random_() % 70 : random_() % 8;
            for (std::size_t i = 0; i < length; ++i) out += "abcdefghij0123456789./"[random_() % 22];
            if (random_() % 10 == 0) {
                // At the field's start, at its end, or anywhere in it.
                const unsigned where = random_() % 3;
                const std::size_t back = where == 0 ? length : where == 1 ? 0 : random_() % (length + 1);
                out.insert(out.size() - back, 1, "\" \t\v\f,#\x80\xC9"[random_() % 9]);
            }
            return;
        }
        if (random_() % 6 == 0) out += edgeSpace();
        const unsigned pick = random_() % 16;
        if (pick < 5) {
            const std::size_t length = random_() % 10 == 0 ? 40 + random_() % 120 : random_() % 12;
            for (std::size_t i = 0; i < length; ++i) out += "abcdefghij0123456789 .-"[random_() % 23];
        } else if (pick == 5) {
            out += pickOf({"Smith, John", ",", "a,b,c", " x, "});
        } else if (pick == 6) {
            out += pickOf({"\"ab\"", "\"a,b\"", "\"", "\"\"", "\"ab", "a\"b", "\"a\"b\"", " \" q \" "});
        } else if (pick == 7) {
            out += pickOf({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "JOS\xC3\x89", "\xC2\xA0"});
        } else if (pick == 8) {
            out += pickOf({"JOS\xC9", "\x80", "\x9D", "\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
                           "\xE2\x82", "\xC3\xC3\xA9", "\xF0\x9F\x98"});
        } else if (pick == 9) {
            const std::string withNul = "a\0b"s;
            out += random_() % 2 ? withNul : "\0"s;
        } else if (pick == 10) {
            for (std::size_t i = random_() % 6; i != 0; --i) out += static_cast<char>(0x80 + random_() % 128);
        }
        if (random_() % 6 == 0) out += edgeSpace();
    }

    std::mt19937 random_;
    bool clean_ = false;
};

// Runs of one to three generated filings, some with raw bytes, some with
// kinds picked by patterns.
class RunMaker {
public:
    explicit RunMaker(std::uint32_t seed) : maker_(seed) {
        for (const char* list : {"SA*", "s?21b,TEXT", "*", "H*,#*,SC/*", "s\xC3\x89?", "\"*"})
            patterns_.push_back(*KindPatterns::parse(list));
    }

    std::mt19937& random() { return maker_.random(); }

    TableRun next(std::size_t lines) {
        static const char* const names[] = {"1234567", "2026/1234567", "a,b", " x ", "JOS\xC9", "\"q\"", "a\nb"};
        bytes_.clear();
        for (std::size_t f = 1 + random()() % 3; f != 0; --f) bytes_.push_back(maker_.filing(lines));
        TableRun run;
        for (const std::string& bytes : bytes_) run.filings.push_back({names[random()() % std::size(names)], bytes});
        run.rawBytes = random()() % 4 == 0;
        if (random()() % 4 == 0) run.only = &patterns_[random()() % patterns_.size()];
        return run;
    }

private:
    FilingMaker maker_;
    std::vector<KindPatterns> patterns_;
    std::vector<std::string> bytes_;
};

std::string describe(const TableRun& run) {
    std::string text = run.rawBytes ? "raw bytes" : "";
    for (const NamedFiling& filing : run.filings)
        text.append("\n").append(::testing::PrintToString(filing.name)).append(": ").append(
            ::testing::PrintToString(std::string(filing.bytes)));
    return text;
}

// The engine against the reference on generated runs: on one thread with
// every kernel set, and on two to four with reads and blocks of a few bytes
// to a few hundred, so that a filing falls into many pieces and a kind's
// rows grow wider from one piece to the next.
TEST(TablesDifferential, EngineMatchesTheReferenceOnGeneratedFilings) {
    RunMaker maker(20260331);
    for (int round = 0; round < 300; ++round) {
        const TableRun run = maker.next(1 + maker.random()() % 80);
        const std::vector<ReferenceTable> expected = referenceTables(run);
        const std::size_t readSize = 1 + maker.random()() % 300, block = 1 + maker.random()() % 400;
        atEveryWidth([&] { ASSERT_TRUE(sameTables(engineTables(run, 1, readSize, block), expected)) << describe(run); });
        const unsigned threads = 2 + maker.random()() % 3;
        ASSERT_TRUE(sameTables(engineTables(run, threads, readSize, block), expected))
            << threads << " threads, reads of " << readSize << ", blocks of " << block << describe(run);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Marked fields (each here has a comma or white space at an edge) beyond
// what a run of lines holds: lines of a few dozen each, so that the room
// runs out within a line, at its last field for some; and a line of more
// than a run holds, taken on its own, first in a run or after other lines.
TEST(TablesDifferential, LinesOfManyMarkedFieldsMatchTheReference) {
    const auto line = [](int marked) {
        std::string bytes = "B";
        for (int field = 0; field < marked; ++field) bytes += field % 3 == 0 ? "\x1c x" : "\x1cx,y";
        return bytes + "\r\n";
    };
    for (const int marked : {7, 40, 41, 64, 100}) {
        std::string filing = "A\x1c" "1\n";
        for (int n = 0; n < 40; ++n) filing += line(marked);
        filing += line(1500) + line(1500) + "A\x1c" "2\n";
        const TableRun run{{{"f", filing}}, false, nullptr};
        const std::vector<ReferenceTable> expected = referenceTables(run);
        atEveryWidth([&] { EXPECT_TRUE(sameTables(engineTables(run, 1), expected)) << marked << " marked a line"; });
    }
}

// --- The tables writer --------------------------------------------------------

// A folder of its own for each use, removed after.
class TableFolder {
public:
    explicit TableFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("trovek-tables-test-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TableFolder() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }

    // Every file in the folder, by name.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::ifstream file(entry.path(), std::ios::binary);
            found[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
        }
        return found;
    }

private:
    std::filesystem::path path_;
};

// What the tables writer leaves in its folder for `run`: every table under
// its name, and nothing else.
::testing::AssertionResult writesTheTables(const TableRun& run, const std::string& name, unsigned threads,
                                           std::size_t readSize, std::size_t block) {
    const TableFolder folder(name);
    {
        TableSet tables(folder.path(), ".t-");
        convertRun(run, tables, threads, readSize, block);
        tables.finish();
    }
    std::map<std::string, std::string> expected;
    for (const ReferenceTable& table : referenceTables(run)) expected[tableFileFor(table.kind)] = table.text;
    const std::map<std::string, std::string> written = folder.files();
    for (const auto& [file, text] : written)
        if (!expected.count(file)) return ::testing::AssertionFailure() << "left " << file;
    for (const auto& [file, text] : expected) {
        const auto found = written.find(file);
        if (found == written.end()) return ::testing::AssertionFailure() << "no " << file;
        if (found->second != text) {
            std::size_t at = 0;
            while (at < text.size() && found->second[at] == text[at]) ++at;
            return ::testing::AssertionFailure() << file << " differs from byte " << at << " of " << text.size() << ": "
                                                 << ::testing::PrintToString(found->second.substr(at, 120)) << " for "
                                                 << ::testing::PrintToString(text.substr(at, 120));
        }
    }
    return ::testing::AssertionSuccess();
}

// Generated runs through the tables writer, on one thread and on several.
TEST(TableSetDifferential, WritesTheReferenceTables) {
    RunMaker maker(20260401);
    for (int round = 0; round < 30; ++round) {
        const TableRun run = maker.next(1 + maker.random()() % 200);
        const unsigned threads = 1 + round % 3;
        ASSERT_TRUE(writesTheTables(run, "generated", threads, 1 + maker.random()() % 300, 1 + maker.random()() % 400))
            << threads << " threads" << describe(run);
    }
}

// Rows of `fields` fields of kind `kind`, `bytes` of them at least.
std::string rowsOf(const std::string& kind, unsigned fields, std::size_t bytes) {
    std::string out;
    for (std::size_t n = 0; out.size() < bytes; ++n) {
        out += kind;
        for (unsigned f = 1; f < fields; ++f) out += kFieldSeparator + std::to_string(n * f) + " some text of a memo";
        out += kLF;
    }
    return out;
}

// A table whose rows grow wider only after more than the writer buffers
// of them (so its header is already in its file); and more tables than
// the writer keeps open, each written to, closed, opened again and some
// made wider. Whatever the blocks, the threads, and whether a piece holds
// rows enough to be written as they are, the tables are the reference's.
TEST(TableSetDifferential, RewritesAndReopensTables) {
    const std::size_t full = TableSet::kTableBuffer + 4096;
    const std::string narrow = rowsOf("SA11AI", 3, 2 * full) + rowsOf("SB21B", 3, full) + rowsOf("SB21B", 5, 1), wide = rowsOf("sa11ai", 7, 100) + rowsOf("SA11AI", 2, full);
    std::string many[2];
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < TableSet::kOpenFiles + 6; ++k)
            many[pass] += rowsOf(std::to_string(k).insert(0, 1, 'K'), pass == 1 && k % 5 == 0 ? 6 : 4, full);
    const TableRun rewritten{{{"narrow", narrow}, {"wide", wide}}};
    const TableRun reopened{{{"first", many[0]}, {"second", many[1]}}};
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1} << 20}) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "blocks of " << block << ", " << threads << " threads");
            EXPECT_TRUE(writesTheTables(rewritten, "rewritten", threads, block, block));
            EXPECT_TRUE(writesTheTables(reopened, "reopened", threads, block, block));
        }
    }
}

}  // namespace
}  // namespace trovek
