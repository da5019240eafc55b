// gzip input against the conversion of the same bytes unpacked: every member
// read in turn, wherever members and reads split a line, and on a fault the
// output a prefix of the intact file's, whole records only, the same on one
// thread (the streaming loop) as on several (the parallel loop). Each table
// runs with every inflater this build has.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/convert.h"
#include "support/every_inflater.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "support/zlib_deflate.h"
#include "textio/block_reader.h"
#include "textio/file_error.h"
#include "textio/gzip_source.h"

namespace trovek {
namespace {

std::string gzipped(std::string_view bytes) {
    DeflateSettings settings;
    settings.windowBits = 15 + 16;
    const std::optional<std::string> out = zlibDeflated(bytes, settings);
    EXPECT_TRUE(out);
    return out.value_or("");
}

// The conversion of the plain bytes, and of their gzip form read `readSize`
// compressed bytes at a time; `fault` is the FileError's text, if any.
struct Result {
    std::string output;
    std::string fault;
};

// Small blocks, so that the parallel loop's threads share many pieces.
Result convertSource(ByteSource& source, unsigned threads = 1) {
    BlockReader reader(source, 4096);
    StringSink sink;
    Result result;
    try {
        convert(reader, sink, threads, [](std::uint64_t) {});
    } catch (const FileError& error) {
        result.fault = error.message();
    }
    result.output = sink.bytes();
    return result;
}

Result convertPlain(std::string_view bytes) {
    MemorySource source(bytes);
    return convertSource(source);
}

Result convertGzip(InflateBackEnd backEnd, std::string_view compressed, std::size_t readSize,
                   std::size_t bufferSize = GzipSource::kBufferSize, unsigned threads = 1) {
    MemorySource file(compressed, readSize);
    GzipSource source(file, "x.gz", bufferSize, backEnd);
    return convertSource(source, threads);
}

constexpr unsigned kParallel = 3;

std::string records(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text.append("f").append(std::to_string(i)).append("\x1c\"q\" x\x1c").append(i % 7, 'z').append("\r\n");
    return text;
}

class GzipSourceTest : public testing::TestWithParam<InflateBackEnd> {};

TEST_P(GzipSourceTest, EqualsTheConversionOfTheUnpackedBytes) {
    const std::string big = records(60000);  // more than one buffer inflated
    struct Case {
        const char* name;
        std::vector<std::string> members;  // each compressed on its own
    };
    const std::vector<Case> cases = {
        {"one member", {records(50)}},
        {"several members", {records(3), records(4), records(5)}},
        {"an empty member", {records(3), "", records(2)}},
        {"a member boundary inside a line", {"a\x1c" "b", "c\r\nd\x1c" "e\n"}},
        {"a member boundary inside CR LF", {"a\x1c" "b\r", "\nc\r", "\n"}},
        {"0x1A ends the input", {"a\x1c" "b\n", "c\x1a" "d\n"}},
        {"no line end at the end", {"a\x1c" "b\nc"}},
        {"many buffers", {big}},
    };
    for (const Case& c : cases) {
        std::string plain, compressed;
        for (const std::string& member : c.members) {
            plain += member;
            compressed += gzipped(member);
        }
        const Result expected = convertPlain(plain);
        for (const std::size_t readSize : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            if (readSize == 1 && plain.size() > 100000) continue;  // a byte at a time, a megabyte: slow, and no new split
            for (const unsigned threads : {1u, kParallel}) {
                const Result got = convertGzip(GetParam(), compressed, readSize,
                                               readSize == 7 ? 5 : GzipSource::kBufferSize, threads);
                EXPECT_EQ(got.fault, "") << c.name << ", reads of " << readSize << ", threads " << threads;
                EXPECT_TRUE(got.output == expected.output)
                    << c.name << ", reads of " << readSize << ", threads " << threads;
            }
        }
    }
}

TEST_P(GzipSourceTest, AFaultLeavesAPrefixOfWholeRecordsAndSaysWhere) {
    // A 0x1A near the end ends the text, not the check: each fault is told as
    // it is told without one.
    for (const std::string_view ending : {"", "\x1a", "\x1a" "after\r\n"}) {
        SCOPED_TRACE(ending.empty() ? "no 0x1A" : "0x1A, then " + std::to_string(ending.size() - 1) + " bytes");
        const std::string plain = records(2000) + std::string(ending);
        const std::string compressed = gzipped(plain);
        const std::string intact = convertPlain(plain + plain).output;  // two members' worth
        std::string wrongCrc = compressed;
        wrongCrc[wrongCrc.size() - 8] ^= 1;
        std::string wrongLength = compressed;
        wrongLength[wrongLength.size() - 1] ^= 1;
        std::string corrupt = compressed;
        corrupt[compressed.size() / 2] ^= 0x5a;
        struct Case {
            std::string name, bytes, fault;
            // Altered data inflates to altered bytes until zlib notices, at the
            // latest at the member's CRC: only its whole records are promised.
            bool intactBytes = true;
        };
        std::vector<Case> cases = {
            {"wrong CRC", wrongCrc, "CRC does not match"},
            {"wrong length", wrongLength, "length does not match"},
            {"trailing bytes", compressed + "junk and more junk", "trailing junk after the last gzip member"},
            {"one byte of trailing junk", compressed + "\n", "trailing junk after the last gzip member"},
            {"corrupt data", corrupt, "gzip", false},
            // Whole members before the fault, the cut inside a line.
            {"second member cut short", compressed + compressed.substr(0, compressed.size() / 2), "cut short"},
        };
        for (const std::size_t cut : {std::size_t{5}, std::size_t{11}, compressed.size() / 3, compressed.size() - 1})
            cases.push_back({"cut short at " + std::to_string(cut), compressed.substr(0, cut), "cut short"});
        for (const Case& c : cases) {
            const Result got = convertGzip(GetParam(), c.bytes, 1000);
            EXPECT_NE(got.fault.find(c.fault), std::string::npos) << c.name << ": " << got.fault;
            if (c.intactBytes) {
                EXPECT_EQ(intact.compare(0, got.output.size(), got.output), 0) << c.name << ": not a prefix";
            }
            EXPECT_TRUE(got.output.empty() || got.output.ends_with("\r\n")) << c.name;
            // Several threads stop where one does: the same records, the same fault.
            const Result parallel = convertGzip(GetParam(), c.bytes, 1000, 4096, kParallel);
            EXPECT_EQ(parallel.fault, got.fault) << c.name;
            EXPECT_TRUE(parallel.output == got.output) << c.name << ": " << parallel.output.size() << " bytes on "
                                                       << kParallel << " threads, " << got.output.size() << " on one";
        }
    }
}

// A pipe whose writer sent `bytes` and then stalls, holding it open: a read
// after them would wait for as long as the writer likes. Here it returns at
// once instead, as if the writer closed, and tells that it was made.
class StalledPipe final : public ByteSource {
public:
    explicit StalledPipe(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t readSome(char* destination, std::size_t capacity) override {
        if (sent_ == bytes_.size()) {
            waitedOn_ = true;
            return 0;
        }
        const std::size_t count = std::min(capacity, bytes_.size() - sent_);
        std::memcpy(destination, bytes_.data() + sent_, count);
        sent_ += count;
        return count;
    }
    bool isPipe() const override { return true; }
    bool readyToRead() override { return sent_ != bytes_.size(); }
    bool readyWithin(int milliseconds) override {
        if (readyToRead()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    // Read only once the reading thread is done.
    bool waitedOn() const { return waitedOn_; }

private:
    std::string bytes_;
    std::size_t sent_ = 0;
    bool waitedOn_ = false;
};

TEST_P(GzipSourceTest, FromAPipeHandsOverWhatCameAndLeavesWithoutWaitingInARead) {
    const std::string text = records(300);
    DeflateSettings settings;
    settings.windowBits = 15 + 16;
    settings.flush = Z_SYNC_FLUSH;  // every byte of the text can be inflated, the member not ended
    const std::optional<std::string> flushed = zlibDeflated(text, settings);
    ASSERT_TRUE(flushed);
    StalledPipe pipe(*flushed);
    std::string got;
    {
        GzipSource source(pipe, "x.gz", GzipSource::kBufferSize, GetParam());
        char buffer[4096];
        while (got.size() < text.size()) {
            const std::size_t count = source.readSome(buffer, sizeof buffer);
            if (count == 0) break;
            got.append(buffer, count);
        }
    }  // the reader goes while the pipe stalls
    EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
    EXPECT_FALSE(pipe.waitedOn());
}

TROVEK_WITH_EVERY_INFLATER(GzipSourceTest);

}  // namespace
}  // namespace trovek
