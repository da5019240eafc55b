// The text rule of tables: a table is UTF-8, whatever the filing's bytes.
//
// Bytes that already form well-formed UTF-8 are kept. Every other byte from
// 0x80 to 0xFF is read as Windows-1252, the code page filings are mostly
// written in, and written as the UTF-8 form of its character; the five
// bytes Windows-1252 leaves undefined are read as Latin-1 (U+0081, say).
// NUL is left out, as no loader takes it. With raw bytes, every byte is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trovek {

// The bytes the text rule may change: NUL, and 0x80 to 0xFF.
constexpr bool isTextRuleByte(char byte) noexcept { return byte == '\0' || static_cast<unsigned char>(byte) >= 0x80; }

// The characters of the bytes 0x80 to 0x9F in Windows-1252 (the five it
// leaves undefined as Latin-1). Bytes 0xA0 to 0xFF are Latin-1's own.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character a byte 0x80-0xFF stands for when it is not part of UTF-8.
constexpr char32_t windows1252Character(unsigned char byte) noexcept {
    return byte < 0xA0 ? kWindows1252High[byte - 0x80] : char32_t{byte};
}

// Writes the UTF-8 form of `character` (below U+10000 here) to `out`, which has
// room for three bytes, and returns the end of what it wrote.
constexpr char* writeUtf8(char* out, char32_t character) noexcept {
    if (character < 0x800) {
        *out++ = static_cast<char>(0xC0 | (character >> 6));
    } else {
        *out++ = static_cast<char>(0xE0 | (character >> 12));
        *out++ = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (character & 0x3F));
    return out;
}

// The length of the well-formed UTF-8 sequence that starts at `bytes` (of
// `available` bytes), or 0 when none does there: no overlong form, no
// surrogate, nothing past U+10FFFF.
constexpr std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available) noexcept {
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    return length;
}

}  // namespace trovek
