// Every inflater against zlib, the oracle, on any input: the same bytes, the
// same end (whole, cut short, corrupt, and for gzip a wrong CRC or length or
// junk after the last member) and, for a whole raw stream, the same count of
// compressed bytes; for corrupt data, the same bytes as far as both go (the
// leeway trovek::agrees allows, and says why). The leading bytes choose raw deflate or a gzip file, the
// read and output sizes, and whether the data is the compressed input itself
// (for streams no deflater writes) or is deflated here first and then cut
// short, altered in one byte or given bytes after it. In a build without
// ISA-L this checks only that zlib's outcome is stable.
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/inflate_outcome.h"
#include "support/zlib_deflate.h"

namespace {

// Bytes inflated per input at most: a small stream may inflate a thousand
// times larger, and a run that spends seconds on one input finds nothing more.
constexpr std::size_t kBudget = 1 << 20;

std::string deflated(std::string_view bytes, int level, int windowBits) {
    trovek::DeflateSettings settings;
    settings.level = level;
    settings.windowBits = windowBits;
    const std::optional<std::string> out = trovek::zlibDeflated(bytes, settings);
    FUZZ_CHECK(out);
    return *out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Params params(data, size);
    const unsigned char mode = params.byte();
    const std::size_t readSize = params.size(64);
    const std::size_t capacity = params.size(512);
    const bool gzip = (mode & 1) != 0;

    std::string input(params.rest());
    if ((mode & 2) != 0) {
        const unsigned char damage = params.byte();
        const std::size_t where = params.size(255);
        input = deflated(params.rest(), 1 + (mode >> 2) % 9, gzip ? 31 : -15);
        switch (damage % 4) {
        case 1:
            input.resize(input.size() * where / 256);
            break;
        case 2:
            if (!input.empty()) input[input.size() * where / 256] ^= static_cast<char>(1 + damage / 4);
            break;
        case 3:
            input += gzip ? "\x1f\x8b\x07" : "after";
            break;
        default:
            break;
        }
    }

    const auto outcome = [&](trovek::InflateBackEnd backEnd) {
        return gzip ? trovek::gunzip(backEnd, input, readSize, capacity, kBudget)
                    : trovek::inflateRaw(backEnd, input, readSize, capacity, kBudget);
    };
    const trovek::InflateOutcome oracle = outcome(trovek::InflateBackEnd::zlib);
    for (const trovek::InflateBackEnd backEnd : trovek::inflateBackEnds()) {
        std::string why;
        if (!trovek::agrees(outcome(backEnd), oracle, &why))
            std::fprintf(stderr, "%s: %s\n", trovek::inflateBackEndName(backEnd), why.c_str());
        FUZZ_CHECK(why.empty());
    }
    return 0;
}
