// What an inflater makes of some bytes, told so that two back ends can be
// compared: the bytes handed out and how it ended. Shared by the unit test
// and the fuzz target that hold ISA-L to zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/compressed/inflate.h"

namespace trovek {

// How a stream or file ended.
enum class InflateEnd {
    whole,         // read to its end
    cutShort,      // the input ended inside it
    corrupt,       // not deflate data (or, for gzip, a damaged header)
    wrongCrc,      // gzip: the trailer's CRC
    wrongLength,   // gzip: the trailer's length
    trailingJunk,  // gzip: bytes after the last member that are no member
    overBudget,    // inflated past the budget: the bytes are its first only
};
const char* inflateEndName(InflateEnd end) noexcept;

struct InflateOutcome {
    std::string bytes;
    InflateEnd end = InflateEnd::whole;
    std::uint64_t consumed = 0;  // raw deflate, whole: the stream's length
    std::string message;         // the fault's, if any (raw: the inflater's phrase)
    std::uint64_t faultAt = 0;   // corrupt: the compressed byte where it was found
    std::uint64_t inputSize = 0;
};

// Whether `got` is what `oracle` (zlib's) is, as far as two inflaters can
// agree: the same bytes, end, length and message, with these leeways, where
// the bytes need be the same only as far as both go:
//  - corrupt data: either may notice the fault a few bytes after the other,
//    and words its reason otherwise;
//  - cut short: ISA-L may hold back the last few bytes;
//  - a block header near the end: ISA-L checks a dynamic block's code
//    lengths only once it holds all of its header (at most 328 bytes), so
//    input that ends within a wrong header may be cut short to one inflater
//    and corrupt to the other;
//  - codes that zlib refuses as incomplete ("invalid literal/lengths set",
//    "invalid distances set"), ISA-L decodes: it then ends however the bytes
//    it made lead, for a gzip member most often at a wrong CRC or length.
// `why` says what differs.
bool agrees(const InflateOutcome& got, const InflateOutcome& oracle, std::string* why = nullptr);

// Raw deflate `compressed`, given `readSize` bytes at a time, inflated
// `capacity` bytes at a time, at most `budget` bytes.
InflateOutcome inflateRaw(InflateBackEnd backEnd, std::string_view compressed, std::size_t readSize,
                          std::size_t capacity, std::size_t budget = std::size_t{64} << 20);

// A gzip file through GzipSource: read `readSize` bytes at a time, inflated
// into buffers of `bufferSize`, at most `budget` bytes.
InflateOutcome gunzip(InflateBackEnd backEnd, std::string_view file, std::size_t readSize, std::size_t bufferSize,
                      std::size_t budget = std::size_t{64} << 20);

}  // namespace trovek
