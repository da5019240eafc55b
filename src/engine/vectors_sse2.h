// The vector primitives with SSE2, which every x86-64 processor has: 16 bytes
// a step. Only files built for that baseline include this header, so its
// inline code is never compiled for another instruction set.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "engine/vector_ops.h"

namespace trovek::kernel {

struct Sse2Ops {
    using Vector = __m128i;
    static constexpr int kWidth = 16;

    static Vector load(const char* at) noexcept { return _mm_loadu_si128(reinterpret_cast<const Vector*>(at)); }
    static void store(char* at, Vector v) noexcept { _mm_storeu_si128(reinterpret_cast<Vector*>(at), v); }
    static Vector splat(char byte) noexcept { return _mm_set1_epi8(byte); }
    static Vector equal(Vector a, Vector b) noexcept { return _mm_cmpeq_epi8(a, b); }
    static Vector either(Vector a, Vector b) noexcept { return _mm_or_si128(a, b); }
    static Vector both(Vector a, Vector b) noexcept { return _mm_and_si128(a, b); }
    static Vector add(Vector a, Vector b) noexcept { return _mm_add_epi8(a, b); }
    static Vector subtract(Vector a, Vector b) noexcept { return _mm_sub_epi8(a, b); }
    static Vector minimum(Vector a, Vector b) noexcept { return _mm_min_epu8(a, b); }
    static std::uint64_t bits(Vector v) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

using Sse2Vectors = Vectors<Sse2Ops>;

}  // namespace trovek::kernel
