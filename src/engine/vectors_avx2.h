// The scans' vector operations with AVX2: 32 bytes a step. Only files built
// for AVX2 include this header, and their code runs only where the processor
// has it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "tokenizer/fields.h"

namespace trovek::scan {

struct Avx2Vectors {
    static constexpr int kWidth = 32;

    [[gnu::always_inline]] static ByteMasks classify(const char* at) noexcept {
        const __m256i v = load(at);
        const auto is = [v](char byte) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte)); };
        // HT, LF, VT, FF, CR: v - 9 is at most 4, unsigned.
        const __m256i fromTab = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
        const __m256i controlSpace = _mm256_cmpeq_epi8(_mm256_min_epu8(fromTab, _mm256_set1_epi8(4)), fromTab);
        const __m256i space = is(' ');
        return {.lineEnd = bits(_mm256_or_si256(is('\n'), is('\r'))),
                .separator = bits(is(kFieldSeparator)),
                .quote = bits(is('"')),
                .comma = bits(is(kCsvSeparator)),
                .space = bits(_mm256_or_si256(space, controlSpace)),
                .blank = bits(_mm256_or_si256(space, is('\t'))),
                .reset = bits(_mm256_or_si256(is('\0'), is('\f')))};
    }

    // Copies `length` bytes with FS made `separatorBecomes` and every double
    // quote made an apostrophe, and tells whether they hold a comma. Works in
    // whole vectors: reads and writes up to 31 bytes past `length`.
    [[gnu::always_inline]] static bool copyRendered(const char* source, std::size_t length, char* destination,
                                                    char separatorBecomes) noexcept {
        const __m256i separator = _mm256_set1_epi8(kFieldSeparator);
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i comma = _mm256_set1_epi8(kCsvSeparator);
        const __m256i separatorShift = _mm256_set1_epi8(static_cast<char>(separatorBecomes - kFieldSeparator));
        const __m256i quoteShift = _mm256_set1_epi8('\'' - '"');
        std::uint64_t commas = 0;
        for (std::size_t i = 0; i < length; i += kWidth) {
            const __m256i v = load(source + i);
            const __m256i shift = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, separator), separatorShift),
                                           _mm256_and_si256(_mm256_cmpeq_epi8(v, quote), quoteShift));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_add_epi8(v, shift));
            commas |= bits(_mm256_cmpeq_epi8(v, comma)) & lowBits(length - i);
        }
        return commas != 0;
    }

private:
    static __m256i load(const char* at) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static std::uint64_t bits(__m256i m) noexcept { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))); }
};

}  // namespace trovek::scan
