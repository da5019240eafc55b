// Deflating with zlib, for the tests and fuzzers that make compressed input:
// raw deflate, or a gzip member (windowBits 31), or raw deflate up to a
// flush with no last block yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace trovek {

struct DeflateSettings {
    int level = 6;
    int windowBits = -MAX_WBITS;  // raw; 15 + 16 for a gzip member
    int strategy = Z_DEFAULT_STRATEGY;
    int flush = Z_FINISH;         // or Z_FULL_FLUSH: the stream left open
    std::string_view dictionary;  // preset, for raw deflate
};

// `data` deflated as `settings` say; none when zlib refuses.
std::optional<std::string> zlibDeflated(std::string_view data, const DeflateSettings& settings = {});

}  // namespace trovek
