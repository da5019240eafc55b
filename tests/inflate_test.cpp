// Every inflater against zlib, the oracle: raw deflate streams and gzip files,
// intact and damaged, read and inflated in pieces of every size, give the
// same bytes, end the same way and, intact, take the same compressed bytes.
// In a build without ISA-L, zlib alone is held to what each case expects.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/inflate_outcome.h"
#include "support/zlib_deflate.h"

namespace trovek {
namespace {

// `data` deflated by zlib: raw, or (windowBits 31) a gzip member.
std::string deflated(std::string_view data, int level = 6, int strategy = Z_DEFAULT_STRATEGY, int windowBits = -15,
                     std::string_view dictionary = {}) {
    const std::optional<std::string> out = zlibDeflated(data, {level, windowBits, strategy, Z_FINISH, dictionary});
    EXPECT_TRUE(out);
    return out.value_or("");
}
std::string gzipped(std::string_view data) { return deflated(data, 6, Z_DEFAULT_STRATEGY, 31); }

// Raw deflate of `data` up to a full flush: no last block yet.
std::string flushed(std::string_view data) {
    DeflateSettings settings;
    settings.flush = Z_FULL_FLUSH;
    const std::optional<std::string> out = zlibDeflated(data, settings);
    EXPECT_TRUE(out);
    return out.value_or("");
}

// Text that compresses into matches near and far (past 32 KiB) and literals.
std::string text(int lines) {
    std::string out;
    unsigned seed = 7;
    for (int i = 0; i < lines; ++i) {
        seed = seed * 1103515245 + 12345;
        out += "record " + std::to_string(i % 300) + " value " + std::to_string(seed >> 16) + "\n";
    }
    return out;
}

std::string flipped(std::string bytes, std::size_t at, char mask = 0x5a) {
    bytes[at] ^= mask;
    return bytes;
}

struct Case {
    std::string name;
    std::string bytes;
    std::optional<InflateEnd> end;  // none: whatever zlib makes of it
};

std::vector<Case> rawCases() {
    const std::string small = text(40), big = text(6000);
    const std::string dynamic = deflated(big);
    std::vector<Case> cases = {
        {"empty", deflated(""), InflateEnd::whole},
        {"stored", deflated(big, 0), InflateEnd::whole},
        {"fixed codes", deflated(big, 6, Z_FIXED), InflateEnd::whole},
        {"dynamic codes, best", deflated(big, 9), InflateEnd::whole},
        {"literals only", deflated(big, 6, Z_HUFFMAN_ONLY), InflateEnd::whole},
        {"runs", deflated(std::string(100000, 'a') + small, 6, Z_RLE), InflateEnd::whole},
        {"bytes after the stream", deflated(small) + "after the end", InflateEnd::whole},
        {"cut at the start", dynamic.substr(0, 1), InflateEnd::cutShort},
        {"cut in the middle", dynamic.substr(0, dynamic.size() / 2), InflateEnd::cutShort},
        {"cut before the last byte", dynamic.substr(0, dynamic.size() - 1), InflateEnd::cutShort},
        {"nothing", "", InflateEnd::cutShort},
        // A full flush ends on a byte boundary; 0x07 then starts a last block
        // of the reserved type 3.
        {"reserved block type", flushed(big.substr(0, 50000)) + "\x07" + std::string(16, '\0'), InflateEnd::corrupt},
        {"stored lengths that disagree", flipped(deflated(small, 0), 3, 1), InflateEnd::corrupt},
        // A dynamic block whose code lengths cannot be, and the input ends
        // inside its header: zlib says corrupt, ISA-L (which reads the
        // whole header first) cut short.
        {"impossible code lengths, cut short", std::string("\xed\xb0\x31\x01\xc0\0\0\0\0\x80\xbb\0", 12),
         InflateEnd::corrupt},
        // Matches into a preset dictionary the reader does not have.
        {"distance too far back", deflated(small, 6, Z_DEFAULT_STRATEGY, -15, small), InflateEnd::corrupt},
    };
    // Damage anywhere in a stream of dynamic blocks: whatever it makes of
    // it, each back end the same.
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{40}, dynamic.size() / 3, dynamic.size() - 3})
        cases.push_back({"a byte altered at " + std::to_string(at), flipped(dynamic, at), std::nullopt});
    return cases;
}

std::vector<Case> gzipCases() {
    const std::string small = text(40), big = text(6000);
    const std::string member = gzipped(big);
    std::string wrongCrc = member, wrongLength = member;
    wrongCrc[wrongCrc.size() - 8] ^= 1;
    wrongLength[wrongLength.size() - 1] ^= 1;
    // A header with every optional field: extra, name, comment and its CRC.
    std::string header = std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\x03\x04\0ab\x02\0x.fec", 20) + '\0' + "note" + '\0';
    const auto headerCrc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(header.data()),
                                                            static_cast<uInt>(header.size())));
    const std::string fullHeader = header + static_cast<char>(headerCrc & 0xff) + static_cast<char>(headerCrc >> 8 & 0xff);
    const std::string body = member.substr(10);
    return {
        {"members", gzipped(small) + gzipped("") + member, InflateEnd::whole},
        {"every header field", fullHeader + body, InflateEnd::whole},
        {"wrong header CRC", flipped(fullHeader, fullHeader.size() - 1, 1) + body, InflateEnd::corrupt},
        {"method 7", flipped(member, 2, 0x0f), InflateEnd::corrupt},
        {"wrong CRC", wrongCrc, InflateEnd::wrongCrc},
        {"wrong length", wrongLength, InflateEnd::wrongLength},
        {"junk after the last member", member + "junk", InflateEnd::trailingJunk},
        {"cut in the trailer", member.substr(0, member.size() - 3), InflateEnd::cutShort},
        {"cut in the second member", gzipped(small) + member.substr(0, 30), InflateEnd::cutShort},
        {"corrupt data", flipped(member, member.size() / 2), std::nullopt},
        // A dynamic block whose literal/length code is incomplete: zlib
        // refuses it, ISA-L decodes it, and the trailer's CRC then fails.
        {"incomplete codes", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xac\xeb\x5f\xc2\x14\x7e\x3a\x40\x01\x00\x00\x00\x00\x6f\x03\x76\x59\xa0\xac\xeb\x5f\xc2\x00", 42), InflateEnd::corrupt},
    };
}

void expectSame(const InflateOutcome& got, const InflateOutcome& oracle, const std::string& where) {
    std::string why;
    EXPECT_TRUE(agrees(got, oracle, &why)) << where << ": " << why;
}

// Sizes of reads and of output pieces: a byte at a time, odd, and large.
constexpr std::size_t kPieces[][2] = {{1, 1}, {7, 5}, {1000, 333}, {1 << 20, 1 << 20}};

TEST(Inflate, EveryBackEndAgreesWithZlibOnRawDeflate) {
    for (const Case& c : rawCases()) {
        for (const auto [readSize, capacity] : kPieces) {
            const std::string where = c.name + ", pieces of " + std::to_string(readSize) + "/" + std::to_string(capacity);
            if (readSize == 1 && c.bytes.size() > 20000) continue;  // slow, and no new split
            const InflateOutcome oracle = inflateRaw(InflateBackEnd::zlib, c.bytes, readSize, capacity);
            if (c.end) {
                EXPECT_EQ(inflateEndName(oracle.end), inflateEndName(*c.end)) << where;
            }
            for (const InflateBackEnd backEnd : inflateBackEnds())
                expectSame(inflateRaw(backEnd, c.bytes, readSize, capacity), oracle,
                           where + ", " + inflateBackEndName(backEnd));
        }
    }
}

TEST(Inflate, EveryBackEndAgreesWithZlibOnGzipFiles) {
    for (const Case& c : gzipCases()) {
        for (const auto [readSize, bufferSize] : kPieces) {
            const std::string where = c.name + ", pieces of " + std::to_string(readSize) + "/" + std::to_string(bufferSize);
            // Small buffers cross threads for every few bytes: small files only.
            if (bufferSize < 1000 && c.bytes.size() > 20000) continue;
            const InflateOutcome oracle = gunzip(InflateBackEnd::zlib, c.bytes, readSize, bufferSize);
            if (c.end) {
                EXPECT_EQ(inflateEndName(oracle.end), inflateEndName(*c.end)) << where;
            }
            for (const InflateBackEnd backEnd : inflateBackEnds())
                expectSame(gunzip(backEnd, c.bytes, readSize, bufferSize), oracle,
                           where + ", " + inflateBackEndName(backEnd));
        }
    }
}

}  // namespace
}  // namespace trovek
