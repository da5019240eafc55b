#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "converted.h"
#include "engine/parallel.h"
#include "reference/conversion.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "support/worker_pool.h"
#include "textio/block_reader.h"
#include "textio/file_error.h"
#include "textio/output.h"

namespace trovek {
namespace {

using namespace std::string_literals;

Converted referenceConversion(std::string_view input) { return convertWith(reference::runConversion, input); }

Converted parallelConversion(ByteSource& source, ByteSink& sink, std::size_t block, unsigned threads,
                             WorkerPool* pool = nullptr) {
    BlockReader reader(source, block);
    Converted result;
    result.lines = runParallelConversion(
                       reader, sink, threads,
                       [&result](std::uint64_t line) { result.malformedLines.push_back(line); }, pool)
                       .lines;
    return result;
}

// Random inputs cut into pieces at random places and converted on 1 to 4
// threads: records, malformed-line numbers and their order must be exactly
// those of the plain one-byte-at-a-time conversion. The alphabet holds every
// byte that matters, the end-of-text byte among them (rarely, so that most
// inputs run to their end), and CR LF pairs that the pieces may split; one
// input in ten holds a line longer than a page, read in blocks of pages, so
// that more than a page of it waits in the reader between pieces. Every
// other input runs on a pool kept across inputs, with the threads and the
// buffers earlier inputs left in it.
TEST(ParallelConversion, MatchesTheReferenceWhateverTheCutsAndThreads) {
    const std::string alphabet = "\x1c\x1c\x1c\",' \t\v\f\0\r\n\r\n\x85\xff#abcdefgh"s;
    std::mt19937 random(20261215);
    WorkerPool pool(3);
    for (int round = 0; round < 600; ++round) {
        std::string input(random() % 3000, '\0');
        for (char& byte : input) byte = alphabet[random() % alphabet.size()];
        const bool longLine = round % 10 == 0;
        if (longLine) input.insert(random() % (input.size() + 1), std::string(5000 + random() % 8000, 'x'));
        if (random() % 8 == 0 && !input.empty()) input[random() % input.size()] = '\x1a';
        const std::size_t piece = longLine ? 4096 + random() % 8192 : 1 + random() % 300;
        const std::size_t block = longLine ? 4096 + random() % 8192 : 1 + random() % 200;
        const unsigned threads = 1 + random() % 4;

        MemorySource source(input, piece);
        StringSink sink;
        Converted parallel = parallelConversion(source, sink, block, threads, round % 2 ? &pool : nullptr);
        parallel.output = sink.bytes();
        ASSERT_EQ(parallel, referenceConversion(input))
            << "piece " << piece << ", block " << block << ", threads " << threads << (round % 2 ? ", pool" : "") << ": "
            << ::testing::PrintToString(input);
    }
}

// A source that fails once `good` bytes have been read.
class FailingSource final : public ByteSource {
public:
    FailingSource(std::string_view bytes, std::size_t good) : memory_(bytes.substr(0, good), 97) {}
    std::size_t readSome(char* destination, std::size_t capacity) override {
        if (const std::size_t count = memory_.readSome(destination, capacity)) return count;
        throw FileError("in.fec", std::make_error_code(std::errc::io_error));
    }

private:
    MemorySource memory_;
};

// A sink that fails on its write number `failing` (counted from 0), each
// write ending `delay` after it began.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(int failing, std::chrono::microseconds delay = {}) : failing_(failing), delay_(delay) {}
    void write(std::string_view bytes) override {
        std::this_thread::sleep_for(delay_);
        if (writes_++ == failing_) throw FileError("out.csv", std::make_error_code(std::errc::no_space_on_device));
        bytes_.append(bytes);
    }
    const std::string& bytes() const noexcept { return bytes_; }
    bool failed() const noexcept { return writes_ > failing_; }

private:
    int failing_;
    std::chrono::microseconds delay_;
    int writes_ = 0;
    std::string bytes_;
};

std::string someRecords() {
    std::string input;
    for (int i = 0; i < 400; ++i) input.append("R").append(std::to_string(i)).append("\x1cSmith, John\x1c say \"hi\" \r\n");
    return input;
}

// A failure ends the run with its error, and every record of the input
// before it is written, whole and in order; nothing after it is.
TEST(ParallelConversion, AReadFailureKeepsEveryRecordBeforeIt) {
    const std::string input = someRecords();
    for (const std::size_t good : {0ul, 1ul, 1000ul, 5003ul, input.size() - 1}) {
        for (unsigned threads : {2u, 4u}) {
            FailingSource source(input, good);
            StringSink sink;
            EXPECT_THROW(parallelConversion(source, sink, 256, threads), FileError);
            // A CR already ends its line, whether or not its LF was read.
            const std::size_t lastLineEnd = good == 0 ? std::string::npos : input.find_last_of("\r\n", good - 1);
            const std::string complete = lastLineEnd == std::string::npos ? "" : input.substr(0, lastLineEnd + 1);
            EXPECT_EQ(sink.bytes(), referenceConversion(complete).output) << good << " bytes, " << threads << " threads";
        }
    }
}

TEST(ParallelConversion, AWriteFailureStopsTheRunAfterWholeRecords) {
    const std::string input = someRecords();
    const std::string expected = referenceConversion(input).output;
    for (int failing : {0, 1, 7}) {
        MemorySource source(input);
        FailingSink sink(failing);
        EXPECT_THROW(parallelConversion(source, sink, 512, 3), FileError);
        EXPECT_EQ(expected.compare(0, sink.bytes().size(), sink.bytes()), 0);
        EXPECT_TRUE(sink.bytes().empty() || sink.bytes().ends_with("\r\n"));
        EXPECT_LT(sink.bytes().size(), expected.size());
    }
}

// A read failure comes after every piece read before it, so when a write of
// one of those pieces fails too, the write failure is the one reported,
// though the read failed first (the writes are slow); the output holds whole
// records of the lines before both.
TEST(ParallelConversion, TheFailureEarliestInTheInputIsReported) {
    const std::string input = someRecords();
    for (const std::size_t good : {300ul, 5003ul}) {
        for (const int failing : {0, 3, 40}) {
            for (const unsigned threads : {2u, 8u}) {
                FailingSource source(input, good);
                FailingSink sink(failing, std::chrono::milliseconds(1));
                const std::string context = std::to_string(good).append(" bytes, write ")
                                                .append(std::to_string(failing))
                                                .append(", ")
                                                .append(std::to_string(threads))
                                                .append(" threads");
                try {
                    parallelConversion(source, sink, 256, threads);
                    ADD_FAILURE() << context << ": no failure";
                } catch (const FileError& error) {
                    EXPECT_EQ(error.file(), sink.failed() ? "out.csv" : "in.fec") << context;
                }
                const std::string expected = referenceConversion(input.substr(0, good)).output;
                EXPECT_EQ(expected.compare(0, sink.bytes().size(), sink.bytes()), 0) << context;
                EXPECT_TRUE(sink.bytes().empty() || sink.bytes().ends_with("\r\n")) << context;
            }
        }
    }
}

// An output that takes its time: a write ends a little after it began.
class SlowSink final : public ByteSink {
public:
    void write(std::string_view bytes) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mutex_);
        bytes_.append(bytes);
    }
    std::string bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

// A pipe whose writer is often slow: every other time it is asked, nothing is
// ready. Each read that would wait checks that the sink already holds the
// records of every whole line handed out before it.
class SlowPipe final : public ByteSource {
public:
    SlowPipe(std::string_view bytes, std::size_t piece, const SlowSink& sink)
        : bytes_(bytes), piece_(piece), sink_(sink) {}
    bool isPipe() const override { return true; }
    bool readyToRead() override {
        ready_ = ++asked_ % 2 == 0;
        return ready_;
    }
    std::size_t readSome(char* destination, std::size_t capacity) override {
        if (!ready_) {
            const std::string_view given = bytes_.substr(0, given_);
            const std::size_t lastLineEnd = given.find_last_of("\r\n");
            const std::string whole(given.substr(0, lastLineEnd == given.npos ? 0 : lastLineEnd + 1));
            // A CR may yet pair with an LF: the records are the same either way.
            if (sink_.bytes() != referenceConversion(whole).output) ++recordsMissing_;
        }
        const std::size_t count = std::min({capacity, piece_, bytes_.size() - given_});
        std::memcpy(destination, bytes_.data() + given_, count);
        given_ += count;
        ready_ = true;
        return count;
    }
    int recordsMissing() const noexcept { return recordsMissing_; }

private:
    std::string_view bytes_;
    std::size_t piece_;
    const SlowSink& sink_;
    std::size_t given_ = 0;
    bool ready_ = true;  // what the last question was answered
    int asked_ = 0;
    int recordsMissing_ = 0;
};

// Input from a pipe converts on several threads, and keeps the streaming
// promise: before a read waits for the writer, every record of the lines
// read so far is in the output, however slow the output.
TEST(ParallelConversion, APipeWritesWhatItHasBeforeItWaits) {
    const std::string alphabet = "\x1c\x1c\",' \t\r\n\n\n#abcdefgh"s;
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        std::string input(random() % 1000, '\0');
        for (char& byte : input) byte = alphabet[random() % alphabet.size()];
        SlowSink sink;
        SlowPipe pipe(input, 1 + random() % 100, sink);
        BlockReader reader(pipe, 1 + random() % 200);
        const unsigned threads = 2 + random() % 3;
        Converted parallel;
        parallel.lines = runParallelConversion(reader, sink, threads, [&parallel](std::uint64_t line) {
                             parallel.malformedLines.push_back(line);
                         }).lines;
        parallel.output = sink.bytes();
        ASSERT_EQ(parallel, referenceConversion(input)) << ::testing::PrintToString(input);
        ASSERT_EQ(pipe.recordsMissing(), 0) << ::testing::PrintToString(input);
    }
}

// Many threads taking pieces of a byte or a few: every piece number is
// written once and in order, malformed lines reported in input order, from a
// pipe with its read that waits, and from input that never waits.
TEST(ParallelConversion, TinyPiecesOnManyThreadsKeepTheirOrder) {
    struct Case {
        bool pipe;
        unsigned threads;
        std::size_t read;
        std::size_t block;
    };
    const Case cases[] = {{false, 8, 1, 1}, {false, 16, 3, 2}, {false, 16, 1, 64},
                          {true, 8, 1, 1},  {true, 16, 2, 3},  {true, 16, 1, 64}};
    const std::string alphabet = "\x1c\x1c\",' \t\r\n\n\n#abcdefgh"s;
    std::mt19937 random(20261216);
    for (const Case& c : cases) {
        for (int round = 0; round < 5; ++round) {
            std::string input(400 + random() % 400, '\0');
            for (char& byte : input) byte = alphabet[random() % alphabet.size()];
            SlowSink slowSink;
            StringSink sink;
            SlowPipe pipe(input, c.read, slowSink);
            MemorySource memory(input, c.read);
            BlockReader reader(c.pipe ? static_cast<ByteSource&>(pipe) : memory, c.block);
            Converted parallel;
            parallel.lines = runParallelConversion(reader, c.pipe ? static_cast<ByteSink&>(slowSink) : sink, c.threads,
                                                   [&parallel](std::uint64_t line) {
                                                       parallel.malformedLines.push_back(line);
                                                   })
                                 .lines;
            parallel.output = c.pipe ? slowSink.bytes() : sink.bytes();
            ASSERT_EQ(parallel, referenceConversion(input))
                << (c.pipe ? "pipe, " : "") << c.threads << " threads, reads of " << c.read << ", block " << c.block
                << ": " << ::testing::PrintToString(input);
            ASSERT_EQ(pipe.recordsMissing(), 0) << ::testing::PrintToString(input);
        }
    }
}

}  // namespace
}  // namespace trovek
