// The field path behind writeLineFields, written once for any vector width.
// Each including file instantiates it with the vector operations of its own
// instruction set (vectors_sse2.h, vectors_avx2.h), so no compiled code is
// shared between files built for different processors.
//
// Vectors: static constexpr int kWidth (a divisor of 64);
//          static ByteMasks classify(const char* at);
//          static bool copyRendered(const char* source, std::size_t length,
//                                   char* destination, char separatorBecomes),
//          which tells whether the bytes hold a comma, and may read and
//          write up to kWidth - 1 bytes past `length`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/byte_masks.h"
#include "engine/line_fields.h"
#include "linereader/line_reader.h"
#include "textio/output.h"
#include "tokenizer/fields.h"

namespace trovek::fields {

// Collects the positions of surviving quotes, for tests of the first pass.
class QuotePositions {
public:
    explicit QuotePositions(std::vector<std::size_t>& positions) noexcept : positions_(positions) {}
    void survivor(std::size_t at);
    static bool settled() noexcept { return false; }

private:
    std::vector<std::size_t>& positions_;
};

// Everything below has internal linkage: each file that includes this header
// compiles its own copy for its own instruction set, and the linker can never
// take a copy built for AVX2 where the baseline one is called.
namespace {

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

// The first pass follows the quote machine a chunk at a time, not by its six
// states but by three groups of them, in each of which quote parity and a few
// bytes decide everything:
//  - FieldStart: blanks, commas and resets keep it; a quote opens a quoted
//    field and stays a double quote; any other byte opens a bare field.
//  - Bare, BareQuote (a bare field): quotes toggle between the two and are
//    all rewritten; a comma at even parity (in Bare) ends the field.
//  - Quoted, QuoteSeen, QuotedEmbedded (a quoted field): quotes pair up and
//    are rewritten, but the first of a pair stays a double quote when a
//    comma, a reset or the line end follows it after blanks; that ends the
//    field. Until then, after the first of a pair comes QuoteSeen, and text
//    other than blanks leads on to QuotedEmbedded.
//  - A reset ends any field: every state goes to FieldStart.
// These are properties of the machine's table, checked here against it.
constexpr bool groupsFollowTheTable() {
    using S = QuoteState;
    using C = ByteClass;
    const auto next = [](S state, C cls) { return kQuoteTransitions[static_cast<int>(state)][static_cast<int>(cls)]; };
    const auto keeps = [&next](S state, std::initializer_list<C> classes) {
        for (const C cls : classes)
            if (next(state, cls) != state) return false;
        return true;
    };
    for (int state = 0; state < kQuoteStates; ++state)
        if (next(static_cast<S>(state), C::Reset) != S::FieldStart) return false;
    return keeps(S::FieldStart, {C::Blank, C::Comma}) && next(S::FieldStart, C::Quote) == S::Quoted &&
           next(S::FieldStart, C::Other) == S::Bare &&
           keeps(S::Bare, {C::Blank, C::Other}) && keeps(S::BareQuote, {C::Blank, C::Other, C::Comma}) &&
           next(S::Bare, C::Quote) == S::BareQuote && next(S::BareQuote, C::Quote) == S::Bare &&
           next(S::Bare, C::Comma) == S::FieldStart &&
           keeps(S::Quoted, {C::Blank, C::Other, C::Comma}) && next(S::Quoted, C::Quote) == S::QuoteSeen &&
           keeps(S::QuoteSeen, {C::Blank}) && next(S::QuoteSeen, C::Quote) == S::Quoted &&
           next(S::QuoteSeen, C::Other) == S::QuotedEmbedded && next(S::QuoteSeen, C::Comma) == S::FieldStart &&
           keeps(S::QuotedEmbedded, {C::Blank, C::Other, C::Comma}) && next(S::QuotedEmbedded, C::Quote) == S::Quoted;
}
static_assert(groupsFollowTheTable());

// Bit i set when bits 0 to i of `bits` hold an odd number of ones.
constexpr std::uint64_t prefixParity(std::uint64_t bits) noexcept {
    for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
    return bits;
}

constexpr std::size_t highestBit(std::uint64_t bits) noexcept { return 63 - static_cast<std::size_t>(__builtin_clzll(bits)); }
constexpr std::size_t lowestBit(std::uint64_t bits) noexcept { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// The state of the quote machine at the line's first quote, `firstQuote`.
// Before any quote only FieldStart and Bare are reached: it is FieldStart
// when nothing but blanks stands between the quote and the line start or the
// last comma or reset.
inline QuoteState stateAtFirstQuote(std::string_view line, std::size_t firstQuote) noexcept {
    std::size_t before = firstQuote;
    while (before != 0 && classify(line[before - 1]) == ByteClass::Blank) --before;
    if (before == 0) return QuoteState::FieldStart;
    const ByteClass cls = classify(line[before - 1]);
    return cls == ByteClass::Comma || cls == ByteClass::Reset ? QuoteState::FieldStart : QuoteState::Bare;
}

// One chunk of a line as the first pass reads it: the bytes that can move
// the quote machine, within the line.
struct QuoteChunk {
    std::size_t base;        // where the chunk starts in the line
    std::uint64_t inLine;    // the chunk's bytes that belong to the line
    std::uint64_t lineEnd;   // the bit just past the line, when it ends here
    std::uint64_t quotes, commas, blanks, resets;
    std::uint64_t parity;    // prefixParity(quotes)
};

template <class Vectors>
QuoteChunk readQuoteChunk(std::string_view line, std::size_t base) noexcept {
    const scan::ByteMasks m = scan::classify64<Vectors>(line.data() + base);
    const std::size_t left = line.size() - base;
    const std::uint64_t inLine = scan::lowBits(left);
    const std::uint64_t quotes = m.quote & inLine;
    return {base, inLine, left < kChunk ? std::uint64_t{1} << left : 0, quotes, m.comma & inLine,
            m.blank & inLine, m.reset & inLine, prefixParity(quotes)};
}

// Follows the quote machine through one line, chunk by chunk and group by
// group (see above), and hands every quote that stays a double quote to the
// receiver, in line order.
//
// Receiver: void survivor(std::size_t at); bool settled() (no later quote
// can matter to it any more).
template <class Receiver>
class QuoteWalk {
public:
    QuoteWalk(QuoteState state, Receiver& receiver) noexcept : state_(state), receiver_(receiver) {}

    // Returns false once the receiver is settled.
    bool walk(const QuoteChunk& chunk) {
        for (std::size_t pos = 0; pos < kChunk && !receiver_.settled();) {
            if (state_ == QuoteState::FieldStart)
                pos = atFieldStart(chunk, pos);
            else if (state_ == QuoteState::Bare || state_ == QuoteState::BareQuote)
                pos = inBareField(chunk, pos);
            else
                pos = inQuotedField(chunk, pos);
        }
        return !receiver_.settled();
    }

    // At the line end, a quote in QuoteSeen closes its field.
    void finish() {
        if (state_ == QuoteState::QuoteSeen) receiver_.survivor(remembered_);
    }

private:
    // Each step below follows the machine from chunk bit `pos` on, and
    // returns where the state it leaves in state_ begins to hold (kChunk when
    // that is past the chunk).

    std::size_t atFieldStart(const QuoteChunk& chunk, std::size_t pos) {
        const std::uint64_t opens = chunk.inLine & ~(chunk.blanks | chunk.commas | chunk.resets) & ~scan::lowBits(pos);
        if (opens == 0) return kChunk;
        const std::size_t at = lowestBit(opens);
        state_ = QuoteState::Bare;
        if ((chunk.quotes >> at) & 1) {
            state_ = QuoteState::Quoted;
            receiver_.survivor(chunk.base + at);
        }
        return at + 1;
    }

    std::size_t inBareField(const QuoteChunk& chunk, std::size_t pos) {
        const std::uint64_t odd = oddParity(chunk, pos);
        const std::uint64_t ends = (chunk.resets | (chunk.commas & ~odd)) & ~scan::lowBits(pos);
        if (ends == 0) {
            state_ = (odd >> 63) ? QuoteState::BareQuote : QuoteState::Bare;
            return kChunk;
        }
        state_ = QuoteState::FieldStart;
        return lowestBit(ends) + 1;
    }

    std::size_t inQuotedField(const QuoteChunk& chunk, std::size_t pos) {
        const std::uint64_t ahead = ~scan::lowBits(pos);
        const std::uint64_t odd = oddParity(chunk, pos);
        const std::uint64_t firsts = chunk.quotes & odd & ahead;  // first quotes of pairs
        // The first byte other than a blank after each first quote (the carry
        // of the sum runs through the blanks that follow it), and the first
        // quote just before `pos` when the state is QuoteSeen.
        const std::uint64_t afterFirst = (firsts << 1) | (state_ == QuoteState::QuoteSeen ? std::uint64_t{1} << pos : 0);
        const std::uint64_t followers = (afterFirst + chunk.blanks) & ~chunk.blanks;
        const std::uint64_t closers = followers & (chunk.commas | chunk.resets | chunk.lineEnd);
        const std::uint64_t ends = (chunk.resets & ahead) | closers;
        if (ends == 0) {
            const std::size_t textFrom = firsts != 0 ? highestBit(firsts) + 1 : pos;
            const bool textAfter = (chunk.inLine & ~chunk.blanks & ~scan::lowBits(textFrom)) != 0;
            if (firsts != 0) remembered_ = chunk.base + highestBit(firsts);
            if ((odd >> 63) == 0)
                state_ = QuoteState::Quoted;
            else if (textAfter || (firsts == 0 && state_ == QuoteState::QuotedEmbedded))
                state_ = QuoteState::QuotedEmbedded;
            else
                state_ = QuoteState::QuoteSeen;
            return kChunk;
        }
        const std::size_t at = lowestBit(ends);
        if ((closers >> at) & 1) {
            const std::uint64_t firstsBefore = firsts & scan::lowBits(at);
            receiver_.survivor(firstsBefore != 0 ? chunk.base + highestBit(firstsBefore) : remembered_);
        }
        state_ = QuoteState::FieldStart;
        return at + 1;
    }

    // Bit i set when, counting from `pos`, the quotes up to byte i leave the
    // state's group in its odd member (BareQuote, QuoteSeen, QuotedEmbedded).
    std::uint64_t oddParity(const QuoteChunk& chunk, std::size_t pos) const noexcept {
        const bool oddAtPos = state_ == QuoteState::BareQuote || state_ == QuoteState::QuoteSeen ||
                              state_ == QuoteState::QuotedEmbedded;
        const bool oddBeforePos = pos != 0 && ((chunk.parity >> (pos - 1)) & 1) != 0;
        return oddAtPos == oddBeforePos ? chunk.parity : ~chunk.parity;
    }

    QuoteState state_;
    std::size_t remembered_ = 0;  // the first quote of the last pair begun in a quoted field
    Receiver& receiver_;
};

// The first pass, from the line's first quote on.
template <class Vectors, class Receiver>
void findSurvivingQuotes(std::string_view line, std::size_t firstQuote, Receiver& receiver) {
    QuoteWalk<Receiver> walk(stateAtFirstQuote(line, firstQuote), receiver);
    for (std::size_t base = firstQuote; base < line.size(); base += kChunk)
        if (!walk.walk(readQuoteChunk<Vectors>(line, base))) return;
    walk.finish();
}

// Writes `text` as one CSV field: double quotes made apostrophes, FS kept (as
// inside an unclosed quoted field), enclosed in double quotes when it holds a
// comma.
template <class Vectors>
[[gnu::always_inline]] inline void writeField(std::string_view text, OutputBuffer& output) {
    char* const out = output.reserve(text.size() + 2 + kChunk);
    if (!Vectors::copyRendered(text.data(), text.size(), out, kFieldSeparator)) {
        output.commit(text.size());
        return;
    }
    // Few fields hold a comma: those pay for making room for the opening quote.
    std::memmove(out + 1, out, text.size());
    out[0] = '"';
    out[text.size() + 1] = '"';
    output.commit(text.size() + 2);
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
        const scan::ByteMasks m = scan::classify64<Vectors>(bytes + chunk);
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
            const std::size_t offset = lowestBit(special);
            std::size_t start = chunk;
            if (const std::uint64_t below = edges & scan::lowBits(offset); below != 0)
                start = chunk + highestBit(below) + 1;
            else
                while (start > copied && bytes[start - 1] != kFieldSeparator) --start;
            std::size_t end = to;
            if (const std::uint64_t above = edges & ~scan::lowBits(offset + 1); above != 0)
                end = chunk + lowestBit(above);
            else if (const std::size_t separator = line.find(kFieldSeparator, chunk + kChunk); separator < to)
                end = separator;

            copyFields<Vectors>(line, copied, start, output);
            std::size_t textStart = end;
            std::size_t textEnd = end;
            if (start >= chunk && end - chunk <= kChunk) {
                // The field lies in this chunk: its text runs from its first to its last byte that is not white space.
                const std::uint64_t text = ~m.space & scan::lowBits(end - chunk) & ~scan::lowBits(start - chunk);
                if (text != 0) {
                    textStart = chunk + lowestBit(text);
                    textEnd = chunk + highestBit(text) + 1;
                }
            } else {
                textStart = skipSpace(line, start, end);
                textEnd = trimBack(line, textStart, end);
            }
            writeField<Vectors>(line.substr(textStart, textEnd - textStart), output);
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
    if (const std::size_t quote = line.find('"', first); quote != std::string_view::npos)
        findSurvivingQuotes<Vectors>(line, quote, quoted);
    quoted.finish();
    if (quoted.malformed()) return LineOutcome::Malformed;
    if (isComment(line, first, quoted.fields())) return LineOutcome::Skipped;
    writeRecord<Vectors>(line, quoted.fields(), output);
    return LineOutcome::Written;
}

template <class Vectors>
void listSurvivingQuotes(std::string_view line, std::vector<std::size_t>& positions) {
    positions.clear();
    QuotePositions receiver(positions);
    if (const std::size_t quote = line.find('"'); quote != std::string_view::npos)
        findSurvivingQuotes<Vectors>(line, quote, receiver);
}

}  // namespace
}  // namespace trovek::fields
