// The field path behind writeLineFields, written once for any vector width.
// Each including file instantiates it with the vector operations of its own
// instruction set (vectors_sse2.h, vectors_avx2.h), so no compiled code is
// shared between files built for different processors.
//
// Vectors: static constexpr int kWidth (a divisor of 64);
//          static ByteMasks classify(const char* at);
//          static void copyRendered(const char* source, std::size_t length,
//                                   char* destination, char separatorBecomes),
//          which may read and write up to kWidth - 1 bytes past `length`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/byte_masks.h"
#include "engine/line_fields.h"
#include "linereader/line_reader.h"
#include "textio/output.h"
#include "tokenizer/fields.h"

namespace trovek::fields {

// Lines are read 64 bytes at a time, one bit per byte in each mask.
inline constexpr std::size_t kChunk = 64;

inline std::size_t skipSpace(std::string_view line, std::size_t from, std::size_t to) noexcept {
    while (from != to && isFieldSpace(line[from])) ++from;
    return from;
}

// `to` moved back over white space, never before `from`.
inline std::size_t trimBack(std::string_view line, std::size_t from, std::size_t to) noexcept {
    while (to != from && isFieldSpace(line[to - 1])) --to;
    return to;
}

// What one byte does to the quote machine in one state, as the first pass
// needs it: the next state from the machine's own table, and what becomes of
// the quotes. A quote stays a double quote where it opens a field (state
// FieldStart); one met inside a quoted field (state Quoted) is remembered and
// stays one only if no quote or other text follows it before a comma or reset
// ends the field.
struct QuoteStep {
    QuoteState next;
    bool survives;         // this byte is a quote that stays one
    bool remembers;        // this byte is a quote that stays one unless text follows
    bool keepsRemembered;  // the remembered quote closed its field: it stays
};

using QuoteSteps = std::array<std::array<QuoteStep, kByteClasses>, kQuoteStates>;

inline constexpr QuoteSteps kQuoteSteps = [] {
    QuoteSteps steps{};
    for (int state = 0; state < kQuoteStates; ++state) {
        for (int cls = 0; cls < kByteClasses; ++cls) {
            const auto current = static_cast<QuoteState>(state);
            const QuoteState next = kQuoteTransitions[state][cls];
            const bool quote = static_cast<ByteClass>(cls) == ByteClass::Quote;
            const bool textAfterQuote = quote || static_cast<ByteClass>(cls) == ByteClass::Other;
            steps[state][cls] = {next, quote && current == QuoteState::FieldStart, quote && current == QuoteState::Quoted,
                                 current == QuoteState::QuoteSeen && next != current && !textAfterQuote};
        }
    }
    return steps;
}();

// For each state, the byte classes (bit 1 << class) that move the machine out
// of it. The first pass steps the machine at those bytes only.
inline constexpr std::array<unsigned, kQuoteStates> kMovingClasses = [] {
    std::array<unsigned, kQuoteStates> moving{};
    for (int state = 0; state < kQuoteStates; ++state)
        for (int cls = 0; cls < kByteClasses; ++cls)
            if (kQuoteSteps[state][cls].next != static_cast<QuoteState>(state)) moving[state] |= 1u << cls;
    return moving;
}();

// Stepping only there is sound because every byte that decides a quote's
// fate also moves the machine (a rewritten remembered quote included).
static_assert([] {
    for (int state = 0; state < kQuoteStates; ++state) {
        for (int cls = 0; cls < kByteClasses; ++cls) {
            const QuoteStep& step = kQuoteSteps[state][cls];
            const bool rewritesRemembered = static_cast<QuoteState>(state) == QuoteState::QuoteSeen &&
                                            (cls == static_cast<int>(ByteClass::Quote) || cls == static_cast<int>(ByteClass::Other));
            const bool decides = step.survives || step.remembers || step.keepsRemembered || rewritesRemembered;
            if (decides && step.next == static_cast<QuoteState>(state)) return false;
        }
    }
    return true;
}());

inline constexpr std::array<ByteClass, 256> kClassOfByte = [] {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) classes[byte] = classify(static_cast<char>(byte));
    return classes;
}();

template <class Vectors>
scan::ByteMasks classifyChunk(const char* at) noexcept {
    scan::ByteMasks all{};
    for (int shift = 0; shift < static_cast<int>(kChunk); shift += Vectors::kWidth) {
        const scan::ByteMasks m = Vectors::classify(at + shift);
        all.lineEnd |= m.lineEnd << shift;
        all.separator |= m.separator << shift;
        all.quote |= m.quote << shift;
        all.comma |= m.comma << shift;
        all.space |= m.space << shift;
        all.blank |= m.blank << shift;
        all.reset |= m.reset << shift;
    }
    return all;
}

// The first pass: runs the quote machine over the line and hands every quote
// that stays a double quote to `quoted`, in line order.
template <class Vectors>
void findSurvivingQuotes(std::string_view line, QuotedFields& quoted) {
    QuoteState state = QuoteState::FieldStart;
    std::size_t remembered = 0;
    for (std::size_t base = 0; base < line.size(); base += kChunk) {
        const scan::ByteMasks m = classifyChunk<Vectors>(line.data() + base);
        const std::uint64_t inLine = scan::lowBits(line.size() - base);
        std::array<std::uint64_t, kByteClasses> ofClass{};
        ofClass[static_cast<int>(ByteClass::Quote)] = m.quote;
        ofClass[static_cast<int>(ByteClass::Comma)] = m.comma;
        ofClass[static_cast<int>(ByteClass::Blank)] = m.blank;
        ofClass[static_cast<int>(ByteClass::Reset)] = m.reset;
        ofClass[static_cast<int>(ByteClass::Other)] = ~(m.quote | m.comma | m.blank | m.reset);
        std::array<std::uint64_t, kQuoteStates> moving{};
        for (int state = 0; state < kQuoteStates; ++state)
            for (int cls = 0; cls < kByteClasses; ++cls)
                if (kMovingClasses[state] & (1u << cls)) moving[state] |= ofClass[cls] & inLine;

        std::uint64_t ahead = inLine;
        for (;;) {
            const std::uint64_t events = moving[static_cast<int>(state)] & ahead;
            if (events == 0) break;
            ahead &= ~(events ^ (events - 1));  // the event and every bit below it
            const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(events));
            const QuoteStep& step = kQuoteSteps[static_cast<int>(state)]
                                               [static_cast<int>(kClassOfByte[static_cast<unsigned char>(line[at])])];
            if (step.survives || step.keepsRemembered) {
                quoted.survivor(step.survives ? at : remembered);
                if (quoted.settled()) return;
            }
            if (step.remembers) remembered = at;
            state = step.next;
        }
    }
    if (state == QuoteState::QuoteSeen) quoted.survivor(remembered);  // the line end closes its field
}

// Writes `text` as one CSV field: double quotes made apostrophes, FS kept (as
// inside an unclosed quoted field), enclosed in double quotes when it holds a
// comma.
template <class Vectors>
void writeField(std::string_view text, OutputBuffer& output) {
    const bool enclose = text.find(kCsvSeparator) != std::string_view::npos;
    char* const start = output.reserve(text.size() + 2 + kChunk);
    char* out = start;
    if (enclose) *out++ = '"';
    Vectors::copyRendered(text.data(), text.size(), out, kFieldSeparator);
    out += text.size();
    if (enclose) *out++ = '"';
    output.commit(static_cast<std::size_t>(out - start));
}

// Writes line bytes [from, to), whole fields that need neither trimming nor
// enclosing and the FS between them, with FS made a comma and double quotes
// apostrophes.
template <class Vectors>
void copyFields(std::string_view line, std::size_t from, std::size_t to, OutputBuffer& output) {
    if (from == to) return;
    Vectors::copyRendered(line.data() + from, to - from, output.reserve(to - from + kChunk), kCsvSeparator);
    output.commit(to - from);
}

// Writes the bare fields of [from, to), a stretch of the line that starts a
// field and ends at the line end or at an FS. Fields are copied in bulk until
// one holds a comma or has white space at an edge: that one is trimmed and
// enclosed on its own.
template <class Vectors>
void writeBareFields(std::string_view line, std::size_t from, std::size_t to, OutputBuffer& output) {
    const char* const bytes = line.data();
    std::size_t copied = from;  // every byte before this is written
    std::size_t chunk = from;
    while (chunk < to) {
        const scan::ByteMasks m = classifyChunk<Vectors>(bytes + chunk);
        const std::size_t left = to - chunk;
        const std::uint64_t inStretch = scan::lowBits(left);
        // Field edges: the FS bytes, and the ends of the stretch as if they were FS.
        std::uint64_t edges = m.separator & inStretch;
        if (left < kChunk) edges |= std::uint64_t{1} << left;
        const bool edgeBefore = chunk == from || bytes[chunk - 1] == kFieldSeparator;
        const bool edgeAfter = left == kChunk || (left > kChunk && bytes[chunk + kChunk] == kFieldSeparator);
        const std::uint64_t nextToEdge =
            (edges << 1) | std::uint64_t{edgeBefore} | (edges >> 1) | (std::uint64_t{edgeAfter} << 63);
        std::uint64_t special = (m.comma | (m.space & nextToEdge)) & inStretch;
        std::size_t next = chunk + kChunk;
        while (special != 0) {
            const auto offset = static_cast<std::size_t>(__builtin_ctzll(special));
            std::size_t start = chunk;
            if (const std::uint64_t below = edges & scan::lowBits(offset); below != 0)
                start = chunk + 64 - static_cast<std::size_t>(__builtin_clzll(below));
            else
                while (start > copied && bytes[start - 1] != kFieldSeparator) --start;
            std::size_t end = to;
            if (const std::uint64_t above = edges & ~scan::lowBits(offset + 1); above != 0)
                end = chunk + static_cast<std::size_t>(__builtin_ctzll(above));
            else if (const std::size_t separator = line.find(kFieldSeparator, chunk + kChunk); separator < to)
                end = separator;

            copyFields<Vectors>(line, copied, start, output);
            const std::size_t textStart = skipSpace(line, start, end);
            writeField<Vectors>(line.substr(textStart, trimBack(line, textStart, end) - textStart), output);
            copied = end;
            if (end - chunk >= kChunk) {
                next = end;  // the field ran past this chunk: go on after it
                break;
            }
            special &= ~scan::lowBits(end - chunk);
        }
        chunk = next;
    }
    copyFields<Vectors>(line, copied, to, output);
}

// Writes the quoted field `field` and, when an FS follows it, the comma for
// that FS. Returns where the next field starts, or line.size() + 1 when the
// line ends with this field.
template <class Vectors>
std::size_t writeQuotedField(std::string_view line, const QuotedField& field, OutputBuffer& output) {
    const bool closed = field.close != QuotedField::kUnclosed;
    const std::size_t end = closed ? field.close : line.size();
    const std::size_t textStart = skipSpace(line, field.open + 1, end);
    writeField<Vectors>(line.substr(textStart, trimBack(line, textStart, end) - textStart), output);
    if (!closed) return line.size() + 1;
    const std::size_t separator = skipSpace(line, field.close + 1, line.size());
    if (separator == line.size()) return line.size() + 1;
    output.append(kCsvSeparator);
    return separator + 1;
}

// The second pass: writes the record of a line that is neither blank, a
// comment nor malformed, given its quoted fields.
template <class Vectors>
void writeRecord(std::string_view line, const std::vector<QuotedField>& quoted, OutputBuffer& output) {
    std::size_t fieldStart = 0;  // the first field not yet written starts here
    for (const QuotedField& field : quoted) {
        // Bare fields may come first, up to the FS before the white space before the opening quote.
        if (const std::size_t before = trimBack(line, fieldStart, field.open); before != fieldStart) {
            writeBareFields<Vectors>(line, fieldStart, before - 1, output);
            output.append(kCsvSeparator);
        }
        fieldStart = writeQuotedField<Vectors>(line, field, output);
    }
    if (fieldStart <= line.size()) writeBareFields<Vectors>(line, fieldStart, line.size(), output);
    output.endRecord();
}

// Whether the record's first field, which begins at `first`, is a comment.
inline bool isComment(std::string_view line, std::size_t first, const std::vector<QuotedField>& quoted) noexcept {
    constexpr char kCommentMarker = '#';
    if (quoted.empty() || quoted.front().open != first) return line[first] == kCommentMarker;
    const std::size_t end = quoted.front().close == QuotedField::kUnclosed ? line.size() : quoted.front().close;
    const std::size_t textStart = skipSpace(line, first + 1, end);
    return textStart != end && line[textStart] == kCommentMarker;
}

template <class Vectors>
LineOutcome writeLineFields(std::string_view line, OutputBuffer& output, QuotedFields& quoted) {
    const std::size_t first = skipSpace(line, 0, line.size());
    if (first == line.size()) return LineOutcome::Skipped;
    quoted.start(line);
    if (line.find('"', first) != std::string_view::npos) findSurvivingQuotes<Vectors>(line, quoted);
    quoted.finish();
    if (quoted.malformed()) return LineOutcome::Malformed;
    if (isComment(line, first, quoted.fields())) return LineOutcome::Skipped;
    writeRecord<Vectors>(line, quoted.fields(), output);
    return LineOutcome::Written;
}

}  // namespace trovek::fields
