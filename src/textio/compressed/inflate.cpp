#include "textio/compressed/inflate.h"

#include <stdexcept>

#include "textio/compressed/inflate_back_ends.h"

namespace trovek {
namespace {

#ifdef TROVEK_HAVE_ISAL
constexpr InflateBackEnd kBackEnds[] = {InflateBackEnd::zlib, InflateBackEnd::isal};
#else
constexpr InflateBackEnd kBackEnds[] = {InflateBackEnd::zlib};
#endif

}  // namespace

InflateBackEnd defaultInflateBackEnd() noexcept {
#ifdef TROVEK_HAVE_ISAL
    return InflateBackEnd::isal;
#else
    return InflateBackEnd::zlib;
#endif
}

std::span<const InflateBackEnd> inflateBackEnds() noexcept { return kBackEnds; }

const char* inflateBackEndName(InflateBackEnd backEnd) noexcept {
    return backEnd == InflateBackEnd::isal ? "ISA-L" : "zlib";
}

std::uint32_t crc32(InflateBackEnd backEnd, std::uint32_t crc, const char* bytes, std::size_t count) noexcept {
#ifdef TROVEK_HAVE_ISAL
    if (backEnd == InflateBackEnd::isal) return isalCrc32(crc, bytes, count);
#else
    (void)backEnd;
#endif
    return zlibCrc32(crc, bytes, count);
}

std::unique_ptr<Inflater> makeInflater(InflateBackEnd backEnd) {
    switch (backEnd) {
    case InflateBackEnd::zlib:
        return makeZlibInflater();
    case InflateBackEnd::isal:
#ifdef TROVEK_HAVE_ISAL
        return makeIsalInflater();
#else
        break;
#endif
    }
    throw std::invalid_argument("this build inflates without ISA-L");
}

}  // namespace trovek
