// Dropping bytes from a stride in bulk: the kept bytes of each group of eight
// moved together by one byte shuffle, the shuffle looked up by the group's
// eight keep bits. How padded fields lose their edge white space without a
// stop per field. Needs SSSE3's pshufb: only the AVX2 primitives use it, so
// it is an AVX2 function of internal linkage like them (vectors_avx2.h).
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace trovek::kernel {
namespace {

// For each 8-bit keep mask: the indices of its kept bytes, in order, as the
// low bytes of a shuffle; the rest 0x80, which pshufb makes zero.
inline constexpr std::array<std::uint64_t, 256> kCompactShuffles = [] {
    std::array<std::uint64_t, 256> shuffles{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        std::uint64_t shuffle = 0;
        int to = 0;
        for (int from = 0; from < 8; ++from)
            if ((keep >> from) & 1) shuffle |= std::uint64_t(from) << (8 * to++);
        for (; to < 8; ++to) shuffle |= std::uint64_t{0x80} << (8 * to);
        shuffles[keep] = shuffle;
    }
    return shuffles;
}();

// Writes the bytes of the 64 at `source` whose bit is set in `keep`, in
// order, to `destination`, and returns how many. Writes up to 8 bytes past
// that count.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t compactStride(const char* source,
                                                                              std::uint64_t keep,
                                                                              char* destination) noexcept {
    char* out = destination;
    for (int group = 0; group < 8; ++group) {
        const unsigned bits = static_cast<unsigned>(keep >> (8 * group)) & 0xFF;
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 8 * group));
        const __m128i shuffle = _mm_cvtsi64_si128(static_cast<long long>(kCompactShuffles[bits]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
        out += __builtin_popcount(bits);
    }
    return static_cast<std::size_t>(out - destination);
}

}  // namespace
}  // namespace trovek::kernel
