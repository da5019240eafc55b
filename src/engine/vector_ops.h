// The kernels' vector operations, written once over a small set of primitives
// that each instruction set supplies (vectors_sse2.h, vectors_avx2.h, and
// vectors_portable.h on a plain 64-bit word), so the builds for different
// processors cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/byte_masks.h"
#include "rules/format.h"
#include "rules/table_text.h"

namespace trovek::kernel {

// A byte predicate, as the kernels take the format's rules (rules/format.h).
using BytePredicate = bool (*)(char) noexcept;

// A set of bytes as the runs of consecutive byte values it is made of, found
// at build time from its rule: a vector tells a run apart with one unsigned
// comparison (a single byte with one equality), so every set is as many
// tests as it has runs, whatever its rule says.
struct ByteRun {
    unsigned char first, last;
};

template <BytePredicate inSet>
constexpr int runCount() {
    int runs = 0;
    for (int byte = 0; byte < 256; ++byte)
        if (inSet(static_cast<char>(byte)) && (byte == 0 || !inSet(static_cast<char>(byte - 1)))) ++runs;
    return runs;
}

template <BytePredicate inSet>
inline constexpr auto kByteRuns = [] {
    std::array<ByteRun, runCount<inSet>()> runs{};
    std::size_t n = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (!inSet(static_cast<char>(byte))) continue;
        if (byte == 0 || !inSet(static_cast<char>(byte - 1))) runs[n++].first = static_cast<unsigned char>(byte);
        runs[n - 1].last = static_cast<unsigned char>(byte);
    }
    return runs;
}();

// A set of bytes that a table of 16 tells apart by each byte's low four bits:
// entry n is the set's one byte below 0x80 whose low bits are n, or a byte
// with other low bits where there is none. A byte belongs to the set when it
// equals the entry its low bits pick; a byte from 0x80 on never does (a
// shuffle by such a byte yields 0). Not every set can be told apart so: two
// of its bytes may share their low bits, or one lie from 0x80 on.
struct NibbleTable {
    bool possible = true;
    std::array<char, 16> table{};
};

template <BytePredicate inSet>
inline constexpr NibbleTable kNibbleTable = [] {
    NibbleTable nibbles;
    for (int n = 0; n < 16; ++n) nibbles.table[n] = static_cast<char>((n + 1) & 0xF);
    for (int byte = 0; byte < 256; ++byte) {
        if (!inSet(static_cast<char>(byte))) continue;
        if (byte >= 0x80 || nibbles.table[byte & 0xF] != static_cast<char>(((byte & 0xF) + 1) & 0xF))
            nibbles.possible = false;
        nibbles.table[byte & 0xF] = static_cast<char>(byte);
    }
    return nibbles;
}();

// The sets the plain run looks for (see plain_lines.h), made of the rules.
constexpr bool isInLineSpace(char byte) noexcept { return isFieldSpace(byte) && !isLineEnd(byte); }
constexpr bool beginsComment(char byte) noexcept { return isCommentField({&byte, 1}); }
constexpr bool isBadLineStart(char byte) noexcept { return isFieldSpace(byte) || beginsComment(byte) || byte == kQuote; }
constexpr bool isLF(char byte) noexcept { return byte == kLF; }
constexpr bool isCR(char byte) noexcept { return byte == kCR; }
constexpr bool isFieldSeparator(char byte) noexcept { return byte == kFieldSeparator; }
constexpr bool isQuote(char byte) noexcept { return byte == kQuote; }
constexpr bool isComma(char byte) noexcept { return byte == kCsvSeparator; }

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

    [[gnu::always_inline]] static Vector inRun(Vector v, ByteRun run) noexcept {
        if (run.first == run.last) return Ops::equal(v, Ops::splat(static_cast<char>(run.first)));
        const Vector fromFirst = Ops::subtract(v, Ops::splat(static_cast<char>(run.first)));
        return Ops::equal(Ops::minimum(fromFirst, Ops::splat(static_cast<char>(run.last - run.first))), fromFirst);
    }
    template <class... Masks>
    [[gnu::always_inline]] static Vector anyOf(Vector first, Masks... rest) noexcept {
        if constexpr (sizeof...(rest) == 0)
            return first;
        else
            return Ops::either(first, anyOf(rest...));
    }
    template <BytePredicate inSet, std::size_t... i>
    [[gnu::always_inline]] static Vector inAnyRun(Vector v, std::index_sequence<i...>) noexcept {
        return anyOf(inRun(v, kByteRuns<inSet>[i])...);
    }

    // Each byte's membership of the set `inSet` names: 0xFF where it belongs,
    // 0 elsewhere. A set of one run is compared; one of more runs is one
    // shuffle where the vectors shuffle and its bytes fit a table of 16, and
    // one comparison a run where they do not.
    template <BytePredicate inSet>
    [[gnu::always_inline]] static Vector members(Vector v) noexcept {
        constexpr std::size_t runs = kByteRuns<inSet>.size();
        static_assert(runs != 0, "a set with no byte");
        if constexpr (kShuffles && runs > 1 && kNibbleTable<inSet>.possible)
            return Ops::inSet(v, kNibbleTable<inSet>.table);
        else
            return inAnyRun<inSet>(v, std::make_index_sequence<runs>{});
    }

    // The bits of members<inSet>(v), one a byte. A run from 0x80 to 0xFF
    // needs no comparison: a byte's top bit tells it.
    template <BytePredicate inSet>
    [[gnu::always_inline]] static std::uint64_t memberBits(Vector v) noexcept {
        constexpr std::size_t runs = kByteRuns<inSet>.size();
        if constexpr (kByteRuns<inSet>[runs - 1].first == 0x80 && kByteRuns<inSet>[runs - 1].last == 0xFF) {
            if constexpr (runs == 1)
                return Ops::bits(v);
            else
                return Ops::bits(Ops::either(v, inAnyRun<inSet>(v, std::make_index_sequence<runs - 1>{})));
        } else {
            return Ops::bits(members<inSet>(v));
        }
    }

    [[gnu::always_inline]] static ByteMasks classify(const char* at) noexcept {
        const Vector v = Ops::load(at);
        return {.lineEnd = Ops::bits(members<isLineEnd>(v)),
                .cr = Ops::bits(members<isCR>(v)),
                .comment = Ops::bits(members<beginsComment>(v)),
                .separator = Ops::bits(members<isFieldSeparator>(v)),
                .quote = Ops::bits(members<isQuote>(v)),
                .comma = Ops::bits(members<isComma>(v)),
                .space = Ops::bits(members<isFieldSpace>(v)),
                .blank = Ops::bits(members<isReaderBlank>(v)),
                .reset = Ops::bits(members<isReaderReset>(v))};
    }

    [[gnu::always_inline]] static TableMasks classifyTable(const char* at) noexcept {
        const Vector v = Ops::load(at);
        return {.lineEnd = Ops::bits(members<isLineEnd>(v)),
                .separator = Ops::bits(members<isFieldSeparator>(v)),
                .space = Ops::bits(members<isFieldSpace>(v)),
                .quote = Ops::bits(members<isQuote>(v)),
                .comma = Ops::bits(members<isComma>(v)),
                .text = memberBits<isTextRuleByte>(v)};
    }

    // What the plain run tests on kWidth bytes at `at`. Where the vectors
    // shuffle, each set is tested whole (one shuffle for most); elsewhere
    // from classify()'s masks, which share their comparisons.
    [[gnu::always_inline]] static PlainMasks classifyPlain(const char* at) noexcept {
        if constexpr (kShuffles) {
            const Vector v = Ops::load(at);
            return {.lf = Ops::bits(members<isLF>(v)),
                    .cr = Ops::bits(members<isCR>(v)),
                    .separator = Ops::bits(members<isFieldSeparator>(v)),
                    .inLineSpace = Ops::bits(members<isInLineSpace>(v)),
                    .badLineStart = Ops::bits(members<isBadLineStart>(v)),
                    // A comma shares its low four bits with FF: it joins the
                    // resets by a comparison of its own.
                    .commaOrReset = Ops::bits(Ops::either(members<isReaderReset>(v), members<isComma>(v)))};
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
