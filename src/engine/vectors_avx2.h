// The vector primitives with AVX2: 32 bytes a step. Only files built for AVX2
// include this header, and their code runs only where the processor has it.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "engine/compaction.h"
#include "engine/vector_ops.h"

namespace trovek::kernel {

struct Avx2Ops {
    using Vector = __m256i;
    static constexpr int kWidth = 32;

    static Vector load(const char* at) noexcept { return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at)); }
    static void store(char* at, Vector v) noexcept { _mm256_storeu_si256(reinterpret_cast<Vector*>(at), v); }
    static Vector splat(char byte) noexcept { return _mm256_set1_epi8(byte); }
    static Vector equal(Vector a, Vector b) noexcept { return _mm256_cmpeq_epi8(a, b); }
    static Vector either(Vector a, Vector b) noexcept { return _mm256_or_si256(a, b); }
    static Vector both(Vector a, Vector b) noexcept { return _mm256_and_si256(a, b); }
    static Vector add(Vector a, Vector b) noexcept { return _mm256_add_epi8(a, b); }
    static Vector subtract(Vector a, Vector b) noexcept { return _mm256_sub_epi8(a, b); }
    static Vector minimum(Vector a, Vector b) noexcept { return _mm256_min_epu8(a, b); }
    static std::uint64_t bits(Vector v) noexcept { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

    static constexpr bool kShuffles = true;
    static Vector inSet(Vector v, const std::array<char, 16>& table) noexcept {
        const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
        return _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(half), v));
    }

    static constexpr bool kCompacts = true;
    static std::size_t compact(const char* source, std::uint64_t keep, char* destination) noexcept {
        return compactStride(source, keep, destination);
    }
};

using Avx2Vectors = Vectors<Avx2Ops>;

}  // namespace trovek::kernel
