// The scans' vector operations, written once over a small set of primitives
// that each instruction set supplies (vectors_sse2.h, vectors_avx2.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_masks.h"
#include "tokenizer/fields.h"

namespace trovek::scan {

// Ops: using Vector; static constexpr int kWidth; and, on Vectors of kWidth
// bytes: load, store, splat (one byte everywhere), equal, either (or), both
// (and), add, subtract, minimum (unsigned), and bits (one bit per byte, from
// its top bit).
template <class Ops>
struct VectorScan {
    using Vector = typename Ops::Vector;
    static constexpr int kWidth = Ops::kWidth;

    [[gnu::always_inline]] static ByteMasks classify(const char* at) noexcept {
        const Vector v = Ops::load(at);
        const auto is = [v](char byte) { return Ops::equal(v, Ops::splat(byte)); };
        // HT, LF, VT, FF, CR: v - 9 is at most 4, unsigned.
        const Vector fromTab = Ops::subtract(v, Ops::splat('\t'));
        const Vector controlSpace = Ops::equal(Ops::minimum(fromTab, Ops::splat(4)), fromTab);
        const Vector space = is(' ');
        return {.lineEnd = Ops::bits(Ops::either(is('\n'), is('\r'))),
                .separator = Ops::bits(is(kFieldSeparator)),
                .quote = Ops::bits(is('"')),
                .comma = Ops::bits(is(kCsvSeparator)),
                .space = Ops::bits(Ops::either(space, controlSpace)),
                .blank = Ops::bits(Ops::either(space, is('\t'))),
                .reset = Ops::bits(Ops::either(is('\0'), is('\f')))};
    }

    // Copies `length` bytes with FS made `separatorBecomes` and every double
    // quote made an apostrophe, and tells whether they hold a comma. Works in
    // whole vectors: reads and writes up to kWidth - 1 bytes past `length`.
    [[gnu::always_inline]] static bool copyRendered(const char* source, std::size_t length, char* destination,
                                                    char separatorBecomes) noexcept {
        const Vector separator = Ops::splat(kFieldSeparator);
        const Vector quote = Ops::splat('"');
        const Vector comma = Ops::splat(kCsvSeparator);
        const Vector separatorShift = Ops::splat(static_cast<char>(separatorBecomes - kFieldSeparator));
        const Vector quoteShift = Ops::splat('\'' - '"');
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
};

}  // namespace trovek::scan
