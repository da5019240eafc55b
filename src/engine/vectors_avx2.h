// The vector primitives with AVX2: 32 bytes a step. Only kernels_avx2.cpp
// (and the tests' copy of the first pass, built the same way) includes this
// header, and that file is built for the baseline processor like every
// other: each primitive asks for AVX2 itself (TROVEK_AVX2) and has internal
// linkage, so no copy of one can stand in for another file's code. They run
// inlined into the AVX2 kernels of kernels_avx2.cpp.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "engine/compaction.h"
#include "engine/vector_ops.h"

// The mark of a function built for AVX2: it runs only where the registry
// found AVX2.
#define TROVEK_AVX2 [[gnu::target("avx2")]]

namespace trovek::kernel {
namespace {

struct Avx2Ops {
    // A vector in a struct wider than it. The generic operations
    // (vector_ops.h) are baseline functions that hold vectors and pass them
    // to the primitives below, which are AVX2 functions. An AVX vector, bare
    // or alone in a struct of its size, is passed in a register by an AVX
    // function and in memory by another, so a call that is not inlined (as in
    // a build without optimisation) would hand over garbage. A struct of more
    // than 32 bytes goes in memory whoever passes it. Inlined into the AVX2
    // kernels, as every call is in an optimised build, it is one register.
    struct alignas(64) Vector {
        __m256i v;
    };
    static constexpr int kWidth = 32;

    TROVEK_AVX2 static Vector load(const char* at) noexcept {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))};
    }
    TROVEK_AVX2 static void store(char* at, Vector v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v.v);
    }
    TROVEK_AVX2 static Vector splat(char byte) noexcept { return {_mm256_set1_epi8(byte)}; }
    TROVEK_AVX2 static Vector equal(Vector a, Vector b) noexcept { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
    TROVEK_AVX2 static Vector either(Vector a, Vector b) noexcept { return {_mm256_or_si256(a.v, b.v)}; }
    TROVEK_AVX2 static Vector both(Vector a, Vector b) noexcept { return {_mm256_and_si256(a.v, b.v)}; }
    TROVEK_AVX2 static Vector add(Vector a, Vector b) noexcept { return {_mm256_add_epi8(a.v, b.v)}; }
    TROVEK_AVX2 static Vector subtract(Vector a, Vector b) noexcept { return {_mm256_sub_epi8(a.v, b.v)}; }
    TROVEK_AVX2 static Vector minimum(Vector a, Vector b) noexcept { return {_mm256_min_epu8(a.v, b.v)}; }
    TROVEK_AVX2 static std::uint64_t bits(Vector v) noexcept {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v.v));
    }

    static constexpr bool kShuffles = true;
    TROVEK_AVX2 static Vector inSet(Vector v, const std::array<char, 16>& table) noexcept {
        const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
        return {_mm256_cmpeq_epi8(v.v, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(half), v.v))};
    }

    static constexpr bool kCompacts = true;
    TROVEK_AVX2 static std::size_t compact(const char* source, std::uint64_t keep, char* destination) noexcept {
        return compactStride(source, keep, destination);
    }
};

using Avx2Vectors = Vectors<Avx2Ops>;

}  // namespace
}  // namespace trovek::kernel
