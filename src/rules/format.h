// The bytes of the format and the classes they fall into: the ground floor
// every other part of trovek stands on. Nothing outside src/rules/ writes one
// of these bytes as a literal.
//
// For whoever changes a rule: each rule is written once, here or beside it in
// this folder, and the fast converter encodes it again in a few places that
// must change with it. The tests that hold those places to the byte-at-a-time
// reference (src/reference/) are named with each.
//
//   FS, comma, double quote, apostrophe
//       engine/vector_ops.h: classify() and the bulk copies substitute them
//       vector by vector.
//   white space at a field edge (isFieldSpace)
//       engine/vector_ops.h: classify()'s `space` mask, as a range test.
//   the reader's blank (isReaderBlank) and its resets (NUL, FF)
//       engine/vector_ops.h: classify()'s `blank` and `reset` masks.
//   CR and LF (isLineEnd)
//       engine/vector_ops.h: classify()'s `lineEnd` mask; engine/line_cutter.cpp.
//   Where the vectors shuffle, engine/vector_ops.h tells these sets (and the
//   plain run's) apart by tables built from the predicates here, checked
//   against them at compile time; a set whose bytes share their low four
//   bits fails to build.
//   the comment marker
//       engine/line_scan.h (a plain line never begins with it) and
//       engine/write_record.h (isComment, for every other line).
//   the quote machine (quote_machine.h)
//       engine/surviving_quotes.h follows it in three groups of states, and
//       engine/plain_lines.h relies on bare fields rewriting every quote,
//       both checked against its table at compile time; reference/line_reader.cpp
//       runs it byte by byte and derives its per-byte action words from it.
//   rendering a field (csv_field.h)
//       engine/write_record.h writes fields with it; the plain path of
//       engine/piece_conversion.cpp encloses with it.
//
// Held by: tests/conversion_test.cpp and tests/kernels_test.cpp (every kernel
// set against the reference), tests/parallel_test.cpp (the parallel loop),
// and fuzz/conversion_fuzzer.cpp.
#pragma once

#include <string_view>

namespace trovek {

inline constexpr char kFieldSeparator = '\x1C';  // FS, between input fields
inline constexpr char kCsvSeparator = ',';       // between output fields
inline constexpr char kQuote = '"';
inline constexpr char kApostrophe = '\'';        // what a double quote inside a field becomes
inline constexpr char kCommentMarker = '#';      // a record whose first field begins with it is left out
inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';
inline constexpr char kEndOfText = '\x1A';       // Ctrl-Z: the input ends at the first one
inline constexpr char kNul = '\0';
inline constexpr char kFormFeed = '\f';
// Every output record ends so, on every platform.
inline constexpr std::string_view kRecordEnd = "\r\n";

// LF, CR LF and a lone CR each end a line.
constexpr bool isLineEnd(char byte) noexcept { return byte == kLF || byte == kCR; }

// White space around fields: space, HT, LF, VT, FF and CR, as the C locale
// classifies them. FS and bytes 0x80-0xFF are not white space.
constexpr bool isFieldSpace(char byte) noexcept { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// The quote machine's narrower blank: space and HT only.
constexpr bool isReaderBlank(char byte) noexcept { return byte == ' ' || byte == '\t'; }

// NUL and FF send the quote machine back to the start of a field.
constexpr bool isReaderReset(char byte) noexcept { return byte == kNul || byte == kFormFeed; }

// A record whose first field (as written out: trimmed, its quotes taken off)
// is a comment is left out.
constexpr bool isCommentField(std::string_view field) noexcept {
    return !field.empty() && field.front() == kCommentMarker;
}

}  // namespace trovek
