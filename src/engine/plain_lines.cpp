/*
 * Finds where a line ends and tells in the same pass whether its record can be a plain copy, then
 * makes such copies with each field separator turned into a comma. With SSE2 the scan goes through
 * a pointer set once from what the processor supports; otherwise the byte loop serves. The copy
 * checks nothing, so the caller scans first and handles fields that hold a comma itself.
 */
#include "engine/plain_lines.h"

#include <cstdint>

#include "engine/line_scan_loop.h"
#include "tokenizer/fields.h"

#if defined(__SSE2__)
#include "engine/vectors_sse2.h"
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
        // Space before a separator shows only once the separator is reached, hence the look back;
        // the test above catches space after one.
        if (byte == kFieldSeparator && p != begin && isFieldSpace(p[-1])) plain = false;
        previousIsEdge = byte == kFieldSeparator;
    }
    const std::size_t length = static_cast<std::size_t>(p - begin);
    // Without a line end the line is reported as not plain, whatever was seen.
    if (p == end) return {false, false, false, length};
    // The length test comes first because an empty line has no byte at p[-1].
    if (length == 0 || *begin == '#' || isFieldSpace(p[-1])) plain = false;
    return {true, plain, hasComma, length};
}

#if defined(__SSE2__)

// Built for AVX2 in a file of its own, where the build targets x86-64.
LineScan scanLineAvx2(const char* begin, const char* end) noexcept;

namespace {

LineScan scanLineSse2(const char* begin, const char* end) noexcept {
    return scan::scanLine<scan::Sse2Vectors>(begin, end);
}

const LineScanFunction kScan = scan::processorHasAvx2() ? scanLineAvx2 : scanLineSse2;

}  // namespace

LineScan scanLine(const char* begin, const char* end) noexcept { return kScan(begin, end); }

// Lists only scans this processor can run, since calling the AVX2 one elsewhere would fault.
std::vector<LineScanFunction> supportedLineScans() {
    if (scan::processorHasAvx2()) return {scanLineSse2, scanLineAvx2};
    return {scanLineSse2};
}

// Works in whole 16-byte blocks: a length of 20 reads and writes 32 bytes, so both buffers need up
// to 15 bytes of room past the end.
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

std::vector<LineScanFunction> supportedLineScans() { return {scanLineBytewise}; }

void copyPlainLine(const char* source, std::size_t length, char* destination) noexcept {
    for (std::size_t i = 0; i < length; ++i) destination[i] = source[i] == kFieldSeparator ? kCsvSeparator : source[i];
}

#endif

}  // namespace trovek
