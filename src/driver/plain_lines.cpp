/*
 * Finds the end of the first line in a window and tells in the same pass whether the line is
 * plain: not empty, not opening with '#', without a double quote and without white space at a
 * field's edge. Such a line becomes CSV by turning each FS into a comma, which copyPlainLine does;
 * enclosing fields that hold a comma is left to the caller. With SSE2 the work goes 16 bytes at a
 * time, otherwise byte by byte.
 */
#include "driver/plain_lines.h"

#include <cstdint>

#include "tokenizer/fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trovek {
namespace {

constexpr bool isLineEnd(char byte) noexcept { return byte == '\n' || byte == '\r'; }

}  // namespace

LineScan scanLineBytewise(const char* begin, const char* end) noexcept {
    bool plain = true;
    bool hasComma = false;
    bool previousIsEdge = true;  // the line start is a field edge
    const char* p = begin;
    for (; p != end && !isLineEnd(*p); ++p) {
        const char byte = *p;
        const bool space = isFieldSpace(byte);
        if (byte == kCsvSeparator) hasComma = true;
        if (byte == '"' || (space && previousIsEdge)) plain = false;
        // White space before an FS ends a field; testing p != begin first keeps p[-1] inside the
        // line.
        if (byte == kFieldSeparator && p != begin && isFieldSpace(p[-1])) plain = false;
        previousIsEdge = byte == kFieldSeparator;
    }
    const std::size_t length = static_cast<std::size_t>(p - begin);
    if (p == end) return {false, false, false, length};
    // No FS follows the last field, so its trailing white space is caught here. The length test
    // comes first because an empty line has no p[-1].
    if (length == 0 || *begin == '#' || isFieldSpace(p[-1])) plain = false;
    return {true, plain, hasComma, length};
}

#if defined(__SSE2__)

namespace {

struct ByteMasks {
    std::uint32_t lineEnd, separator, quote, comma, space;
};

// One bit per byte of 16: which bytes end a line, are FS, a double quote, a
// comma, or white space.
inline ByteMasks classify16(const char* at) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto is = [v](char byte) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(byte)); };
    const auto bits = [](__m128i m) { return static_cast<std::uint32_t>(_mm_movemask_epi8(m)); };
    // HT, LF, VT, FF, CR: v - 9 is at most 4, unsigned.
    const __m128i fromTab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    // The minimum equals the byte just when that is at most 4: CR gives 13 - 9 = 4 and matches, 8
    // wraps to 255 and does not. A space gives 23, hence its own comparison below.
    const __m128i controlSpace = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
    return {bits(_mm_or_si128(is('\n'), is('\r'))), bits(is(kFieldSeparator)), bits(is('"')), bits(is(kCsvSeparator)),
            bits(_mm_or_si128(is(' '), controlSpace))};
}

}  // namespace

LineScan scanLine(const char* begin, const char* end) noexcept {
    std::uint32_t separatorBefore = 1;  // the line start counts as an FS before byte 0
    std::uint32_t spaceBefore = 0;
    std::uint32_t notPlain = 0;
    std::uint32_t commas = 0;
    for (const char* p = begin; p < end; p += 16) {
        ByteMasks m = classify16(p);
        const std::size_t offset = static_cast<std::size_t>(p - begin);
        const std::size_t left = static_cast<std::size_t>(end - p);
        // The load may read up to 15 bytes past the window. With 5 bytes left, bit 5 becomes a
        // line end and the masks below drop what lies beyond it.
        if (left < 16) m.lineEnd |= 1u << left;  // the window end stops the scan too
        // Keeps the bits below the lowest line end, so that the next line's bytes don't count:
        // 0b101000 isolates to 0b1000, and less one is 0b0111.
        const std::uint32_t inLine = m.lineEnd ? (m.lineEnd & -m.lineEnd) - 1 : 0xFFFF;
        // White space right after an FS, or right before one.
        const std::uint32_t afterSeparator = (m.separator << 1 | separatorBefore) & m.space;
        const std::uint32_t beforeSeparator = m.separator & (m.space << 1 | spaceBefore);
        notPlain |= (m.quote | afterSeparator | beforeSeparator) & inLine;
        commas |= m.comma & inLine;
        if (m.lineEnd) {
            const std::size_t length = offset + static_cast<std::size_t>(__builtin_ctz(m.lineEnd));
            // The bit found is the one set for the window end, so the line has not ended.
            if (length >= static_cast<std::size_t>(end - begin)) break;
            const bool plain = notPlain == 0 && length != 0 && *begin != '#' && !isFieldSpace(begin[length - 1]);
            return {true, plain, commas != 0, length};
        }
        // Byte 15 is the neighbour of the next load's byte 0: an FS and white space split between
        // two loads are still seen as a pair.
        separatorBefore = m.separator >> 15;
        spaceBefore = m.space >> 15;
    }
    return {false, false, false, static_cast<std::size_t>(end - begin)};
}

// Works in whole blocks, so both buffers need room for up to 15 bytes past length: a length of 17
// reads and writes 32.
void copyPlainLine(const char* source, std::size_t length, char* destination) noexcept {
    const __m128i separator = _mm_set1_epi8(kFieldSeparator);
    const __m128i comma = _mm_set1_epi8(kCsvSeparator);
    for (std::size_t i = 0; i < length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i isSeparator = _mm_cmpeq_epi8(v, separator);
        const __m128i out = _mm_or_si128(_mm_andnot_si128(isSeparator, v), _mm_and_si128(isSeparator, comma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), out);
    }
}

#else

LineScan scanLine(const char* begin, const char* end) noexcept { return scanLineBytewise(begin, end); }

void copyPlainLine(const char* source, std::size_t length, char* destination) noexcept {
    for (std::size_t i = 0; i < length; ++i) destination[i] = source[i] == kFieldSeparator ? kCsvSeparator : source[i];
}

#endif

}  // namespace trovek
