// The vector primitives on a 64-bit word, eight bytes a step, in plain C++:
// the kernel set for processors without a vector build. The operations are
// the vector sets' own (vector_ops.h), so this set classifies and copies by
// the same code as the others; only the primitives differ.
//
// Each primitive works on the eight bytes of a word at once without letting
// a carry or borrow cross from one byte into the next: the low seven bits of
// every byte are added or compared apart from the top bit, which is then put
// right with an exclusive or. A comparison yields 0xFF in a byte where it
// holds and 0 elsewhere, as the vector instructions do.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/vector_ops.h"

namespace trovek::kernel {

struct WordOps {
    using Vector = std::uint64_t;
    static constexpr int kWidth = 8;

    static constexpr Vector kLow = 0x7F7F7F7F7F7F7F7F;   // the low seven bits of every byte
    static constexpr Vector kHigh = 0x8080808080808080;  // the top bit of every byte

    // Byte i of memory is byte i of the word, counted from the least
    // significant, whatever the processor's byte order.
    static Vector load(const char* at) noexcept {
        Vector v;
        std::memcpy(&v, at, sizeof v);
        return inMemoryOrder(v);
    }
    static void store(char* at, Vector v) noexcept {
        v = inMemoryOrder(v);
        std::memcpy(at, &v, sizeof v);
    }
    static Vector splat(char byte) noexcept { return Vector{0x0101010101010101} * static_cast<unsigned char>(byte); }
    static Vector equal(Vector a, Vector b) noexcept {
        const Vector differ = a ^ b;
        // A byte's top bit ends up set unless the byte is zero.
        const Vector nonZero = ((differ & kLow) + kLow) | differ;
        return fromTopBits(~nonZero);
    }
    static Vector either(Vector a, Vector b) noexcept { return a | b; }
    static Vector both(Vector a, Vector b) noexcept { return a & b; }
    static Vector add(Vector a, Vector b) noexcept { return ((a & kLow) + (b & kLow)) ^ ((a ^ b) & kHigh); }
    static Vector subtract(Vector a, Vector b) noexcept { return ((a | kHigh) - (b & kLow)) ^ ((a ^ ~b) & kHigh); }
    static Vector minimum(Vector a, Vector b) noexcept {
        // a < b in a byte exactly when a - b borrows out of its top bit.
        const Vector below = fromTopBits((~a & b) | (~(a ^ b) & subtract(a, b)));
        return (a & below) | (b & ~below);
    }
    static std::uint64_t bits(Vector v) noexcept {
        // Moves the top bit of byte i to bit 56 + i; no two products overlap.
        return (((v & kHigh) >> 7) * 0x0102040810204080) >> 56;
    }

private:
    // 0xFF in every byte whose top bit is set, 0 in the others.
    static Vector fromTopBits(Vector v) noexcept { return ((v & kHigh) >> 7) * 0xFF; }

    static Vector inMemoryOrder(Vector v) noexcept {
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return v;
    }
};

using PortableVectors = Vectors<WordOps>;

}  // namespace trovek::kernel
