// Recognising plain lines: the common lines whose CSV record is the line
// itself with every FS turned into a comma, and fields that hold a comma
// enclosed in double quotes.
//
// A line is plain when it is not empty, holds no double quote, does not begin
// with '#' or white space, does not end in white space, and has no white space
// next to an FS. Such a line needs no quote normalisation and no trimming, and
// is not a comment.
#pragma once

#include <cstddef>
#include <vector>

namespace trovek {

struct LineScan {
    bool ended;           // a line end (CR or LF) was found before `end`
    bool plain;           // the line up to its end is plain; meaningful when ended
    bool hasComma;        // ... and holds a comma
    std::size_t length;   // bytes before the line end; when not ended, end - begin
};

// Scans the line that starts at `begin`. Reads whole vectors and may look at
// up to 63 bytes past `end`, which must be readable.
LineScan scanLine(const char* begin, const char* end) noexcept;

// The same scan one byte at a time: the reference scanLine is tested against.
LineScan scanLineBytewise(const char* begin, const char* end) noexcept;

// Every vector scan this processor can run (scanLine uses the widest), so
// tests can hold each against scanLineBytewise.
using LineScanFunction = LineScan (*)(const char* begin, const char* end) noexcept;
std::vector<LineScanFunction> supportedLineScans();

// Writes `length` bytes from `source` to `destination` with FS made a comma.
// May write up to 15 bytes of no meaning past destination + length.
void copyPlainLine(const char* source, std::size_t length, char* destination) noexcept;

}  // namespace trovek
