// The scans' vector operations with SSE2, which every x86-64 processor has:
// 16 bytes a step. Only files built for that baseline include this header,
// so its inline code is never compiled for another instruction set.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "tokenizer/fields.h"

namespace trovek::scan {

struct Sse2Vectors {
    static constexpr int kWidth = 16;

    [[gnu::always_inline]] static ByteMasks classify(const char* at) noexcept {
        const __m128i v = load(at);
        const auto is = [v](char byte) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(byte)); };
        // HT, LF, VT, FF, CR: v - 9 is at most 4, unsigned.
        const __m128i fromTab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
        const __m128i controlSpace = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
        const __m128i space = is(' ');
        return {.lineEnd = bits(_mm_or_si128(is('\n'), is('\r'))),
                .separator = bits(is(kFieldSeparator)),
                .quote = bits(is('"')),
                .comma = bits(is(kCsvSeparator)),
                .space = bits(_mm_or_si128(space, controlSpace)),
                .blank = bits(_mm_or_si128(space, is('\t'))),
                .reset = bits(_mm_or_si128(is('\0'), is('\f')))};
    }

    // Copies `length` bytes with FS made `separatorBecomes` and every double
    // quote made an apostrophe, and tells whether they hold a comma. Works in
    // whole vectors: reads and writes up to 15 bytes past `length`.
    [[gnu::always_inline]] static bool copyRendered(const char* source, std::size_t length, char* destination,
                                                    char separatorBecomes) noexcept {
        const __m128i separator = _mm_set1_epi8(kFieldSeparator);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i comma = _mm_set1_epi8(kCsvSeparator);
        const __m128i separatorShift = _mm_set1_epi8(static_cast<char>(separatorBecomes - kFieldSeparator));
        const __m128i quoteShift = _mm_set1_epi8('\'' - '"');
        std::uint64_t commas = 0;
        for (std::size_t i = 0; i < length; i += kWidth) {
            const __m128i v = load(source + i);
            const __m128i shift = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, separator), separatorShift),
                                           _mm_and_si128(_mm_cmpeq_epi8(v, quote), quoteShift));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi8(v, shift));
            commas |= bits(_mm_cmpeq_epi8(v, comma)) & lowBits(length - i);
        }
        return commas != 0;
    }

private:
    static __m128i load(const char* at) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static std::uint64_t bits(__m128i m) noexcept { return static_cast<std::uint64_t>(_mm_movemask_epi8(m)); }
};

// Whether this processor also runs the AVX2 builds of the scans.
inline bool processorHasAvx2() noexcept {
#if defined(TROVEK_HAVE_AVX2)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace trovek::scan
