// The line scan for processors with AVX2: 32 bytes a step. This file alone is
// built for AVX2; scanLine calls it only where the processor has it.
#include <immintrin.h>

#include "engine/line_scan_loop.h"

namespace trovek {
namespace {

struct Avx2Classifier {
    static constexpr int kWidth = 32;

    static scan::ByteMasks classify(const char* at) noexcept {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const auto is = [v](char byte) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte)); };
        const auto bits = [](__m256i m) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))); };
        // HT, LF, VT, FF, CR: v - 9 is at most 4, unsigned.
        const __m256i fromTab = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
        const __m256i controlSpace = _mm256_cmpeq_epi8(_mm256_min_epu8(fromTab, _mm256_set1_epi8(4)), fromTab);
        return {bits(_mm256_or_si256(is('\n'), is('\r'))), bits(is('\x1c')), bits(is('"')), bits(is(',')),
                bits(_mm256_or_si256(is(' '), controlSpace))};
    }
};

}  // namespace

LineScan scanLineAvx2(const char* begin, const char* end) noexcept { return scan::scanLine<Avx2Classifier>(begin, end); }

}  // namespace trovek
