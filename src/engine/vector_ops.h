// The kernels' vector operations, written once over a small set of primitives
// that each instruction set supplies (vectors_sse2.h, vectors_avx2.h, and
// vectors_portable.h on a plain 64-bit word), so the builds for different
// processors cannot drift apart.
#pragma once

#include <array>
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

// A set of bytes that a table of 16 tells apart by each byte's low four bits:
// entry n is the set's one byte below 0x80 whose low bits are n, or a byte
// with other low bits where there is none. A byte belongs to the set when it
// equals the entry its low bits pick; a byte from 0x80 on never does (a
// shuffle by such a byte yields 0). Builds the table from `inSet`, and fails
// to compile when two of the set's bytes share their low bits or one lies
// from 0x80 on.
template <class InSet>
constexpr std::array<char, 16> nibbleTable(InSet inSet) {
    std::array<char, 16> table{};
    for (int n = 0; n < 16; ++n) table[n] = static_cast<char>((n + 1) & 0xF);
    for (int byte = 0; byte < 256; ++byte) {
        if (!inSet(static_cast<char>(byte))) continue;
        if (byte >= 0x80 || table[byte & 0xF] != static_cast<char>(((byte & 0xF) + 1) & 0xF)) throw "not one byte per low four bits";
        table[byte & 0xF] = static_cast<char>(byte);
    }
    return table;
}

// Whether a shuffle by each byte, and a comparison, tell the set apart.
template <class InSet>
constexpr bool tellsApart(const std::array<char, 16>& table, InSet inSet) {
    for (int byte = 0; byte < 256; ++byte) {
        const char picked = byte >= 0x80 ? '\0' : table[byte & 0xF];
        if ((picked == static_cast<char>(byte)) != inSet(static_cast<char>(byte))) return false;
    }
    return true;
}

// The sets the plain run looks for (see plain_lines.h), each one shuffle and
// one comparison where the vectors can shuffle.
inline constexpr auto isInLineSpace = [](char byte) { return isFieldSpace(byte) && !isLineEnd(byte); };
inline constexpr auto isBadLineStart = [](char byte) {
    return isFieldSpace(byte) || byte == kCommentMarker || byte == kQuote;
};
inline constexpr auto kLineEnds = nibbleTable(isLineEnd);
inline constexpr auto kFieldSpaces = nibbleTable(isFieldSpace);
inline constexpr auto kReaderBlanks = nibbleTable(isReaderBlank);
inline constexpr auto kReaderResets = nibbleTable(isReaderReset);
static_assert(tellsApart(kLineEnds, isLineEnd) && tellsApart(kFieldSpaces, isFieldSpace) &&
              tellsApart(kReaderBlanks, isReaderBlank) && tellsApart(kReaderResets, isReaderReset));
inline constexpr auto kInLineSpace = nibbleTable(isInLineSpace);
inline constexpr auto kBadLineStart = nibbleTable(isBadLineStart);
static_assert(tellsApart(kInLineSpace, isInLineSpace) && tellsApart(kBadLineStart, isBadLineStart));

// Ops: using Vector; static constexpr int kWidth; and, on Vectors of kWidth
// bytes: load, store, splat (one byte everywhere), equal, either (or), both
// (and), add, subtract, minimum (unsigned), and bits (one bit per byte, from
// its top bit). Optionally kCompacts and compact(source, keep, destination),
// which writes the bytes of a stride whose keep bit is set; and optionally
// kShuffles and inSet(v, table), each byte's membership of a nibble table's
// set (0xFF where it belongs, 0 elsewhere).
template <class Ops>
struct Vectors {
    using Vector = typename Ops::Vector;
    static constexpr int kWidth = Ops::kWidth;

    static constexpr bool kShuffles = [] {
        if constexpr (requires { Ops::kShuffles; })
            return Ops::kShuffles;
        else
            return false;
    }();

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
        if constexpr (kShuffles) {
            // The sets of more than one byte, one shuffle each.
            return {.lineEnd = Ops::bits(Ops::inSet(v, kLineEnds)),
                    .cr = Ops::bits(is(kCR)),
                    .comment = Ops::bits(is(kCommentMarker)),
                    .separator = Ops::bits(is(kFieldSeparator)),
                    .quote = Ops::bits(is(kQuote)),
                    .comma = Ops::bits(is(kCsvSeparator)),
                    .space = Ops::bits(Ops::inSet(v, kFieldSpaces)),
                    .blank = Ops::bits(Ops::inSet(v, kReaderBlanks)),
                    .reset = Ops::bits(Ops::inSet(v, kReaderResets))};
        }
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

    // What the plain run tests on kWidth bytes at `at`. With shuffles, three
    // sets are one shuffle each: fewer operations and constants than the
    // comparisons classify() makes. A comma shares its low four bits with
    // FF, so it joins the resets by a comparison of its own.
    [[gnu::always_inline]] static PlainMasks classifyPlain(const char* at) noexcept {
        if constexpr (kShuffles) {
            const Vector v = Ops::load(at);
            const auto is = [v](char byte) { return Ops::equal(v, Ops::splat(byte)); };
            return {.lf = Ops::bits(is(kLF)),
                    .cr = Ops::bits(is(kCR)),
                    .separator = Ops::bits(is(kFieldSeparator)),
                    .inLineSpace = Ops::bits(Ops::inSet(v, kInLineSpace)),
                    .badLineStart = Ops::bits(Ops::inSet(v, kBadLineStart)),
                    .commaOrReset = Ops::bits(Ops::either(Ops::inSet(v, kReaderResets), is(kCsvSeparator)))};
        } else {
            const ByteMasks m = classify(at);
            return {.lf = m.lineEnd & ~m.cr,
                    .cr = m.cr,
                    .separator = m.separator,
                    .inLineSpace = m.space & ~m.lineEnd,
                    .badLineStart = m.space | m.comment | m.quote,
                    .commaOrReset = m.comma | m.reset};
        }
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
