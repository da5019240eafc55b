#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace trovek {
namespace {

Command parsed(std::vector<std::string> args) { return parseCommandLine(args); }

// What a command line asks for: the mode, the names, the options taken.
TEST(ParseCommandLine, ModesNamesAndOptions) {
    EXPECT_EQ(parsed({}).mode, Mode::usage);
    EXPECT_EQ(parsed({"--threads=2"}).mode, Mode::usage);
    EXPECT_EQ(parsed({"--help"}).mode, Mode::help);
    EXPECT_EQ(parsed({"-h"}).mode, Mode::help);
    EXPECT_EQ(parsed({"--threads=2", "--version"}).mode, Mode::version);

    // Options for people are options only as the one name.
    const Command helpFile = parsed({"--help", "out.csv"});
    EXPECT_EQ(helpFile.mode, Mode::convert);
    EXPECT_EQ(helpFile.input, "--help");
    EXPECT_EQ(helpFile.output, "out.csv");

    // An option after a name is a name, and so is an argument that only
    // looks like one.
    const Command names = parsed({"--thread=2", "--threads=3"});
    EXPECT_EQ(names.input, "--thread=2");
    EXPECT_EQ(names.output, "--threads=3");
    EXPECT_EQ(names.forPrograms.threads, 0u);

    const Command tables = parsed({"--tables=t", "--only=SA*,sb?", "--filing=in", "--raw-bytes", "a.fec", "-", "d"});
    EXPECT_EQ(tables.mode, Mode::tables);
    EXPECT_EQ(tables.tables->folder, "t");
    EXPECT_EQ(tables.tables->inputs, (std::vector<std::string>{"a.fec", "-", "d"}));
    EXPECT_EQ(tables.tables->standardInputFiling, "in");
    EXPECT_TRUE(tables.tables->rawBytes);
    EXPECT_TRUE(tables.only->matches("sa11ai"));
    EXPECT_FALSE(tables.only->matches("SB22"));
    EXPECT_EQ(parsed({"--tables=t"}).mode, Mode::usage);

    const Command only = parsed({"--only=TEXT", "x.fec", "x.csv"});
    EXPECT_EQ(only.mode, Mode::convert);
    EXPECT_TRUE(only.only->matches("text"));

    const Command range = parsed({"--threads=4", "--range=10-20", "--write-at=7", "x.fec", "x.csv"});
    EXPECT_EQ(range.mode, Mode::range);
    EXPECT_EQ(range.forPrograms.threads, 4u);
    EXPECT_EQ(range.forPrograms.range->from, 10u);
    EXPECT_EQ(range.forPrograms.range->to, 20u);
    EXPECT_EQ(range.forPrograms.writeAt, 7u);

    const Command share = parsed({"--share=2/3", "day.zip"});
    EXPECT_EQ(share.mode, Mode::convert);
    EXPECT_EQ(share.forPrograms.share->index, 2u);
    EXPECT_EQ(share.forPrograms.share->count, 3u);
    EXPECT_FALSE(share.output);
}

// Values that cannot be taken, and options that do not go together: the
// argument named and why.
TEST(ParseCommandLine, RefusedWithTheArgumentAndWhy) {
    const struct {
        std::vector<std::string> args;
        const char* argument;
        const char* reason;  // words the reason holds
    } cases[] = {
        {{"--threads=0", "x"}, "--threads=0", "1 to 1024"},
        {{"a", "b", "c"}, "c", "one input into one output"},
        {{"--range=1-2", "a", "b", "c", "d"}, "c", "one input into one output"},
        {{"--threads=1025", "x"}, "--threads=1025", "1 to 1024"},
        {{"--threads=", "x"}, "--threads=", "needs a value"},
        {{"--threads=2x", "x"}, "--threads=2x", "1 to 1024"},
        {{"--range=5-3", "x", "y"}, "--range=5-3", "FROM-TO"},
        {{"--range=5", "x", "y"}, "--range=5", "FROM-TO"},
        {{"--range=-5", "x", "y"}, "--range=-5", "FROM-TO"},
        {{"--range=1-2-3", "x", "y"}, "--range=1-2-3", "FROM-TO"},
        {{"--share=2/2", "x"}, "--share=2/2", "K/N"},
        {{"--share=0/0", "x"}, "--share=0/0", "K/N"},
        {{"--share=1", "x"}, "--share=1", "K/N"},
        {{"--write-at=a", "x"}, "--write-at=a", "whole number"},
        {{"--write-at=3", "x", "y"}, "--write-at", "goes with --range"},
        {{"--write-at=3"}, "--write-at", "goes with --range"},
        {{"--share=0/2", "--range=0-1", "x", "y"}, "--share", "goes without --range"},
        {{"--range=0-1", "x"}, "--range", "output file"},
        {{"--range=0-1", "x", "-"}, "--range", "output file"},
        {{"--share=0/2", "x", "-"}, "--share", "not standard output"},
        {{"--threads", "x"}, "--threads", "needs a value"},
        {{"--tables", "x"}, "--tables", "needs a value"},
        {{"--raw-bytes=1", "--tables=t", "x"}, "--raw-bytes=1", "takes no value"},
        {{"--only=", "x"}, "--only=", "needs a value"},
        {{"--only=A,,B", "x"}, "--only=A,,B", "pattern"},
        {{"--tables=-", "x"}, "--tables=-", "folder"},
        {{"--tables=t", "-", "-"}, "-", "once"},
        {{"--tables=t", "--range=0-1", "x"}, "--tables", "without --range"},
        {{"--tables=t", "--share=0/2", "x"}, "--tables", "--share"},
        {{"--filing=n", "x"}, "--filing", "goes with --tables"},
        {{"--raw-bytes", "x"}, "--raw-bytes", "goes with --tables"},
    };
    for (const auto& c : cases) {
        try {
            parsed(c.args);
            ADD_FAILURE() << c.args[0] << ": taken";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.argument, c.argument);
            EXPECT_NE(error.reason.find(c.reason), std::string_view::npos) << error.reason;
        }
    }
}

}  // namespace
}  // namespace trovek
