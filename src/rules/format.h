// The bytes of the format and the classes they fall into: the ground floor
// every other part of trovek stands on. No file outside src/rules/ writes one
// of these bytes, or the record end, as a literal (CI looks); code uses the
// names and the rule functions below.
//
// For whoever changes a rule: each rule is written once, here or beside it in
// this folder. The fast converter takes every rule from here and derives its
// own forms at build time; what cannot be derived is checked at build time
// against the rule for all 256 bytes. The tests that hold each place to the
// byte-at-a-time reference (src/reference/) draw every byte value, the
// rules' bytes weighted up (tests/rule_bytes.h), so a byte added to a rule
// turns up in them at once.
//
//   FS, comma, double quote, apostrophe (the constants below)
//       engine/vector_ops.h classifies and substitutes them vector by vector;
//       engine/write_record.h, quoted_fields.cpp, piece_conversion.cpp and
//       plain_lines.h by name. Held by tests/kernels_test.cpp and
//       tests/conversion_test.cpp (FastLoopMatchesReferenceOnRandomInput).
//   white space at a field edge (isFieldSpace), the quote machine's blank
//   (isReaderBlank) and resets (isReaderReset), line ends (isLineEnd)
//       engine/vector_ops.h makes each set's test from the rule function:
//       the runs of byte values it holds, or where the vectors shuffle a
//       table of 16 built from it (a set that does not fit one is tested run
//       by run); engine/field_edges.h trims by isFieldSpace.
//       engine/line_cutter.cpp looks for line ends with memchr, byte by byte:
//       a static_assert there holds its bytes to isLineEnd. Held by the same
//       tests, and Kernels.LineScanMatchesTheBytewiseScan.
//   the comment rule (isCommentField)
//       engine/line_scan.h (a plain line is never a comment), field_path.h
//       and write_record.h (every other line), and vector_ops.h, where a
//       line's first byte may begin one (beginsComment: the plain run takes
//       a comment to be known by its first byte). Held by
//       Kernels.PlainLinesRunStopsWhereTheLineByLineRuleDoes and the
//       conversion tests.
//   the quote machine (quote_machine.h)
//       quote_groups.h derives its three groups and their quote parity, and
//       states what engine/surviving_quotes.h, field_path.h and plain_lines.h
//       rely on, in one static_assert; reference/line_reader.cpp runs it byte
//       by byte. Held by Kernels.SurvivingQuotesAreTheNormalisedLinesQuotes.
//   the record end (kRecordEnd)
//       textio/output.h writes it.
//   the end-of-text byte (kEndOfText)
//       textio/block_reader.cpp ends the input at the first one. Held by
//       tests/line_reader_test.cpp and ParallelConversion tests.
//   rendering a field (csv_field.h)
//       engine/write_record.h writes fields with it; the plain path of
//       engine/piece_conversion.cpp encloses with it.
//
// Held as a whole by tests/conversion_test.cpp and tests/parallel_test.cpp
// (every loop against the reference) and fuzz/conversion_fuzzer.cpp.
#pragma once

#include <initializer_list>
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

// Whether `rule` holds for exactly `bytes`: for code that looks for a
// rule's bytes one at a time (memchr, say) to check at build time that it
// looks for all of them.
template <class Rule>
constexpr bool holdsForExactly(Rule rule, std::initializer_list<char> bytes) noexcept {
    for (int value = 0; value < 256; ++value) {
        bool listed = false;
        for (const char byte : bytes) listed = listed || byte == static_cast<char>(value);
        if (rule(static_cast<char>(value)) != listed) return false;
    }
    return true;
}

}  // namespace trovek
