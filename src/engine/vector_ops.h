// The kernels' vector operations, written once over a small set of primitives
// that each instruction set supplies (vectors_sse2.h, vectors_avx2.h, and
// vectors_portable.h on a plain 64-bit word), so the builds for different
// processors cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "rules/format.h"

namespace trovek::kernel {

// The white-space rule as one unsigned range test: HT, LF, VT, FF and CR are
// the five bytes from HT on.
constexpr bool fieldSpaceByRange(char byte) noexcept {
    return byte == ' ' || static_cast<unsigned char>(byte - '\t') <= 4;
}
constexpr bool rangeFollowsTheRule() {
    for (int byte = 0; byte < 256; ++byte)
        if (fieldSpaceByRange(static_cast<char>(byte)) != isFieldSpace(static_cast<char>(byte))) return false;
    return true;
}
static_assert(rangeFollowsTheRule());

// Ops: using Vector; static constexpr int kWidth; and, on Vectors of kWidth
// bytes: load, store, splat (one byte everywhere), equal, either (or), both
// (and), add, subtract, minimum (unsigned), and bits (one bit per byte, from
// its top bit). Optionally kCompacts and compact(source, keep, destination),
// which writes the bytes of a stride whose keep bit is set.
template <class Ops>
struct Vectors {
    using Vector = typename Ops::Vector;
    static constexpr int kWidth = Ops::kWidth;

    static constexpr bool kCompacts = [] {
        if constexpr (requires { Ops::kCompacts; })
            return Ops::kCompacts;
        else
            return false;
    }();

    static std::size_t compact(const char* source, std::uint64_t keep, char* destination) noexcept
        requires(kCompacts)
    {
        return Ops::compact(source, keep, destination);
    }

    [[gnu::always_inline]] static ByteMasks classify(const char* at) noexcept {
        const Vector v = Ops::load(at);
        const auto is = [v](char byte) { return Ops::equal(v, Ops::splat(byte)); };
        const Vector fromTab = Ops::subtract(v, Ops::splat('\t'));
        const Vector controlSpace = Ops::equal(Ops::minimum(fromTab, Ops::splat(4)), fromTab);
        const Vector space = is(' ');
        const Vector cr = is(kCR);
        return {.lineEnd = Ops::bits(Ops::either(is(kLF), cr)),
                .cr = Ops::bits(cr),
                .comment = Ops::bits(is(kCommentMarker)),
                .separator = Ops::bits(is(kFieldSeparator)),
                .quote = Ops::bits(is(kQuote)),
                .comma = Ops::bits(is(kCsvSeparator)),
                .space = Ops::bits(Ops::either(space, controlSpace)),
                .blank = Ops::bits(Ops::either(space, is('\t'))),
                .reset = Ops::bits(Ops::either(is(kNul), is(kFormFeed)))};
    }

    // Copies `length` bytes with FS made `separatorBecomes` and every double
    // quote made an apostrophe, and tells whether they hold a comma. Works in
    // whole vectors: reads and writes up to kWidth - 1 bytes past `length`.
    [[gnu::always_inline]] static bool copyRendered(const char* source, std::size_t length, char* destination,
                                                    char separatorBecomes) noexcept {
        const Vector separator = Ops::splat(kFieldSeparator);
        const Vector quote = Ops::splat(kQuote);
        const Vector comma = Ops::splat(kCsvSeparator);
        const Vector separatorShift = Ops::splat(static_cast<char>(separatorBecomes - kFieldSeparator));
        const Vector quoteShift = Ops::splat(kApostrophe - kQuote);
        std::uint64_t commas = 0;
        for (std::size_t i = 0; i < length; i += kWidth) {
            const Vector v = Ops::load(source + i);
            const Vector shift = Ops::either(Ops::both(Ops::equal(v, separator), separatorShift),
                                             Ops::both(Ops::equal(v, quote), quoteShift));
            Ops::store(destination + i, Ops::add(v, shift));
            commas |= Ops::bits(Ops::equal(v, comma)) & lowBits(length - i);
        }
        return commas != 0;
    }

    // Copies a run of plain lines or fields (no double quote in them) with FS
    // made a comma. Reads and writes up to kWidth - 1 bytes past `length`.
    [[gnu::always_inline]] static void copyPlain(const char* source, std::size_t length, char* destination) noexcept {
        const Vector separator = Ops::splat(kFieldSeparator);
        const Vector shift = Ops::splat(kCsvSeparator - kFieldSeparator);
        for (std::size_t i = 0; i < length; i += kWidth) {
            const Vector v = Ops::load(source + i);
            Ops::store(destination + i, Ops::add(v, Ops::both(Ops::equal(v, separator), shift)));
        }
    }
};

}  // namespace trovek::kernel
