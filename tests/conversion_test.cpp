#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "converted.h"
#include "rule_bytes.h"
#include "engine/kernels.h"
#include "engine/parallel.h"
#include "engine/streaming.h"
#include "reference/conversion.h"
#include "support/every_kernel_set.h"
#include "support/memory_source.h"
#include "textio/block_reader.h"
#include "textio/long_lines.h"
#include "textio/output.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

using namespace std::string_literals;

// Converts `input` with the streaming loop or the reference loop.
Converted convert(std::string_view input, bool fast, std::size_t piece = 1 << 20, std::size_t block = 1 << 16) {
    const ConversionLoop streaming = [](BlockReader& reader, OutputBuffer& output, const MalformedLineHandler& onMalformed) {
        return runStreamingConversion(reader, output, onMalformed);
    };
    return convertWith(fast ? streaming : reference::runConversion, input, piece, block);
}

struct ConversionCase {
    std::string input;
    std::string output;

    // Failures show the bytes as escaped text, not as raw bytes.
    friend void PrintTo(const ConversionCase& c, std::ostream* out) {
        *out << ::testing::PrintToString(c.input) << " -> " << ::testing::PrintToString(c.output);
    }
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, BothLoopsWriteTheRecords) {
    EXPECT_EQ(convert(GetParam().input, false).output, GetParam().output);
    atEveryWidth([] { EXPECT_EQ(convert(GetParam().input, true).output, GetParam().output); });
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
    ConversionCase{"\xff\x85\x1c\xa0 x\r", "\xff\x85,\xa0 x\r\n"},
    // Which quotes open and close fields.
    ConversionCase{" \" a b \" \x1c c", "a b ' \x1c c\r\n"},
    ConversionCase{"x\x1c\"ab\"\x1c\"cd\"", "x,'ab','cd'\r\n"},
    ConversionCase{"\"a\x1c" "b\"", "a\x1c" "b\r\n"},
    ConversionCase{"\"ab\"\x1c\"cd\"", "ab'\x1c'cd\r\n"},
    ConversionCase{"\"a\0b\""s, "a\0b'\r\n"s},
    ConversionCase{",\"x\"\x1cy", "\",'x'\",y\r\n"},
    ConversionCase{"a\x1c\"b,c\"", "a,\"'b,c'\"\r\n"},
    ConversionCase{"\f\"a\f\"\x1c\f\"b\f\"\x1c \t", "a,b,\r\n"},
    ConversionCase{"\v\"#a\"", "'#a'\r\n"},
    ConversionCase{"\"#x\" y\n\"  \"\f\x1c#", ",#\r\n"},
    // A line that begins with a quote and holds no comma is one quoted field,
    // closed only by a last quote that is the first of a pair.
    ConversionCase{"\"a\"\"b\"\n\"a\"b\n\"\"\n\"a\"\" b \"\n\"a\"\"\"\x1c\"", "a''b\r\na'b\r\n\r\na'' b\r\na'''\x1c'\r\n"},
    // Fields that stop a bulk copy: commas, and white space at an edge.
    ConversionCase{" a, b \x1c c \x1c\x1c d,", "\"a, b\",c,,\"d,\"\r\n"},
    ConversionCase{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abc \x1c d,e\x1c\"q\"",
                   "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abc,\"d,e\",'q'\r\n"}));

// The example users are invited to convert and compare: the reference and
// every kernel set write exactly the committed CSV.
TEST(Conversion, TheShippedExampleGivesTheShippedCsv) {
    const auto read = [](const char* name) {
        std::ifstream file(std::string(TROVEK_EXAMPLES) + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string sample = read("sample.fec");
    const std::string expected = read("sample.csv");
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(convert(sample, false).output, expected);
    atEveryWidth([&] { EXPECT_EQ(convert(sample, true).output, expected); });
}

// A malformed line is reported even when it would be a comment.
TEST(Conversion, MalformedLinesAreSkippedAndNumbered) {
    const std::string input =
        "ok\r\n\"ab\",c\r\nnext\r\n\n\r\"q\"\0z\x1c\n\"y\" w\n\"#x\",y\n\f\"a\"\x1c\f\"b\""s;
    const Converted reference = convert(input, false);
    EXPECT_EQ(reference.output, "ok\r\nnext\r\ny' w\r\n");
    EXPECT_EQ(reference.malformedLines, (std::vector<std::uint64_t>{2, 6, 8, 9}));
    EXPECT_EQ(reference.lines, 9u);
    atEveryWidth([&] { EXPECT_EQ(convert(input, true), reference); });
}

// Random inputs over every byte value, the rules' bytes most often, converted
// by both loops with the input cut at random places: the fast loop must never
// drift from the plain one, whichever build of the field path it uses. Short lines dense with
// special bytes; and lines of up to several hundred bytes, mostly text, with
// quoted fields past the first and runs of one byte (blanks between a quote
// and what follows it, say) long enough to cross from one vector to the next.
TEST(Conversion, FastLoopMatchesReferenceOnRandomInput) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 6000; ++round) {
        const bool longLines = round % 2 == 1;
        const std::size_t size = random() % (longLines ? 700 : 120);
        std::string input;
        while (input.size() < size) {
            char byte = random() % 16 < (longLines ? 11u : 2u) ? "ab"[random() % 2] : ruleWeightedByte(random);
            // The input ends at its first end-of-text byte: let most inputs run on.
            if (byte == kEndOfText && random() % 8 != 0) byte = 'a';
            if (longLines && (byte == '\r' || byte == '\n') && random() % 8 != 0) byte = 'c';
            const bool run = longLines && byte != '\r' && byte != '\n' && random() % 8 == 0;
            input.append(run ? 1 + random() % 80 : 1, byte);
            // FS then FF starts a field where the quote machine starts afresh
            // too, so that a quote there may open a quoted field.
            if (longLines && byte == '\x1c' && random() % 2 == 0) input += '\f';
        }
        const std::size_t piece = 1 + random() % (longLines ? 300 : 9);
        const std::size_t block = 1 + random() % (longLines ? 200 : 16);
        const Converted reference = convert(input, false);
        atEveryWidth([&] { ASSERT_EQ(convert(input, true, piece, block), reference) << ::testing::PrintToString(input); });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Twenty lines of 1 to `maxFields` fields each, separated by FS, every field
// written by `writeField`; a line ends in LF one time in `lfOneIn`, in CR LF
// otherwise.
template <class WriteField>
std::string fieldLines(std::mt19937& random, unsigned maxFields, unsigned lfOneIn, const WriteField& writeField) {
    std::string input;
    for (int line = 0; line < 20; ++line) {
        const unsigned fields = 1 + static_cast<unsigned>(random() % maxFields);
        for (unsigned field = 0; field < fields; ++field) {
            if (field != 0) input += '\x1c';
            writeField(input);
        }
        input += random() % lfOneIn ? "\r\n" : "\n";
    }
    return input;
}

// Lines that would be plain but for a double quote or two, at a field's
// start, inside it or at its end, so that some survive (a quoted field) and
// some do not (a stray pair in a memo): the engine copies the latter whole,
// and must agree with the reference on both. Some lines are long enough to
// put the quotes in another stride than the line start.
TEST(Conversion, StrayQuotesInOtherwisePlainLinesMatchTheReference) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        const std::string input = fieldLines(random, 12, 8, [&random](std::string& out) {
            const std::size_t length = random() % 6 == 0 ? random() % 90 : random() % 8;
            for (std::size_t i = 0; i < length; ++i) out += random() % 6 == 0 ? '"' : static_cast<char>('a' + random() % 26);
        });
        const Converted reference = convert(input, false);
        atEveryWidth([&] { ASSERT_EQ(convert(input, true), reference) << ::testing::PrintToString(input); });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Fixed-width exports: every field padded with blanks before and after, of
// every length from empty to longer than a stride, some holding a comma or a
// quote, so that trimming in bulk meets fields that cross strides and fields
// it must leave to the field-by-field path.
TEST(Conversion, PaddedFieldsMatchTheReference) {
    const std::string blanks = " \t\v\f ";
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        const std::string input = fieldLines(random, 30, 2, [&random, &blanks](std::string& out) {
            out.append(random() % 4, blanks[random() % blanks.size()]);
            const std::size_t length = random() % 8 == 0 ? random() % 150 : random() % 12;
            for (std::size_t i = 0; i < length; ++i) {
                const unsigned pick = random() % 100;
                out += pick < 3 ? ',' : pick < 5 ? '"' : pick < 15 ? ' ' : static_cast<char>('a' + pick % 26);
            }
            out.append(random() % 7, blanks[random() % blanks.size()]);
        });
        const Converted reference = convert(input, false);
        atEveryWidth([&] { ASSERT_EQ(convert(input, true), reference) << ::testing::PrintToString(input); });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Records written to standard error, where a death test can see them.
class StandardErrorSink final : public ByteSink {
public:
    void write(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }
};

// A stop requested after the last read, while the last line (which has no
// line end) converts, still ends the process as the signal, with every
// record written: it is not dropped because the input has ended. Each run
// is a child process of its own, which the signal's default action ends.
// A line longer than kLongLine is held by one converting thread at a time:
// a thread writes a long line's record holding the long-line permit, gives
// it back before the lines after it, and threads that meet long lines at
// the same moment write their records one after another.
TEST(LongLines, OneThreadAtATimeHoldsALongLine) {
    std::string input = "a\n" + std::string(kLongLine + kLongLine / 2, 'x') + "\n";
    for (int line = 0; line < 300000; ++line) input += "b\n";  // blocks after the long line's
    std::atomic<int> writing{0}, mostWriting{0};
    class Sink final : public ByteSink {
    public:
        Sink(std::atomic<int>& writing, std::atomic<int>& most) : writing_(writing), most_(most) {}
        void write(std::string_view bytes) override {
            if (bytes.size() <= kLongLine) {
                if (longWritten) heldAfter = heldAfter || LongLinePermit::held();
                return;
            }
            longWritten = true;
            heldWhileLong = LongLinePermit::held();
            const int now = ++writing_;
            for (int most = most_; now > most && !most_.compare_exchange_weak(most, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --writing_;
        }
        bool longWritten = false, heldWhileLong = false, heldAfter = false;

    private:
        std::atomic<int>& writing_;
        std::atomic<int>& most_;
    };
    const auto convertOnce = [&](Sink& sink) {
        MemorySource source(input);
        BlockReader reader(source);
        OutputBuffer output(sink);
        runStreamingConversion(reader, output, [](std::uint64_t) {});
    };

    Sink alone(writing, mostWriting);
    convertOnce(alone);
    EXPECT_TRUE(alone.longWritten && alone.heldWhileLong);
    EXPECT_FALSE(alone.heldAfter);
    EXPECT_FALSE(LongLinePermit::held());

    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) sinks.push_back(std::make_unique<Sink>(writing, mostWriting));
    for (auto& sink : sinks) threads.emplace_back(convertOnce, std::ref(*sink));
    for (std::thread& thread : threads) thread.join();
    for (const auto& sink : sinks) EXPECT_TRUE(sink->longWritten && sink->heldWhileLong);
    EXPECT_EQ(mostWriting, 1);
    EXPECT_FALSE(LongLinePermit::held());
}

TEST(StopRequestDeathTest, ARequestAfterTheLastReadEndsTheProcessAsTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [](bool parallel) {
        // The malformed last line is where the request is made.
        MemorySource source("a\x1c" "1\n\"q\",x");
        BlockReader reader(source);
        StandardErrorSink sink;
        const auto requestHere = [](std::uint64_t) { requestStop(SIGTERM); };
        if (parallel) {
            runParallelConversion(reader, sink, 2, requestHere);
        } else {
            OutputBuffer output(sink);
            runStreamingConversion(reader, output, requestHere);
            output.flush();
        }
        std::exit(0);
    };
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "streaming");
        EXPECT_EXIT(run(parallel), ::testing::KilledBySignal(SIGTERM), "a,1");
    }
}
#endif

}  // namespace
}  // namespace trovek
