#include "textio/input_kind.h"

#include <string_view>

namespace trovek {
namespace {

// gzip: ID1 ID2. What follows does not decide: a damaged header is corrupt
// gzip, told as such, not text converted byte for byte.
constexpr std::string_view kGzipMagic = "\x1f\x8b";
// zip: a local file header, or the end record that is all an empty archive holds.
constexpr std::string_view kZipLocalHeader = "PK\x03\x04";
constexpr std::string_view kZipEndRecord = "PK\x05\x06";

bool startsAs(InputFile& input, std::string_view magic) {
    // Byte by byte, so that a plain line typed at a terminal is not held
    // back waiting for bytes that would not change the answer.
    for (std::size_t length = 1; length <= magic.size(); ++length)
        if (input.lookAhead(length) != magic.substr(0, length)) return false;
    return true;
}

}  // namespace

InputKind recogniseInput(InputFile& input) {
    if (startsAs(input, kGzipMagic)) return InputKind::gzip;
    if (startsAs(input, kZipLocalHeader.substr(0, 3)) || startsAs(input, kZipEndRecord.substr(0, 3))) {
        const std::string_view signature = input.lookAhead(kZipLocalHeader.size());
        if (signature == kZipLocalHeader || signature == kZipEndRecord) return InputKind::zip;
    }
    return InputKind::plain;
}

}  // namespace trovek
