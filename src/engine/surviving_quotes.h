// The field path's first pass: which double quotes of a line survive quote
// normalisation (only those can open or close a quoted field), found a stride
// at a time with bit masks instead of byte by byte. Written once for any
// vector width; each kernel set instantiates it for its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/byte_masks.h"
#include "rules/quote_groups.h"
#include "rules/quote_machine.h"

namespace trovek::kernel {

// Everything below has internal linkage: each file that includes this header
// compiles its own copy for its own instruction set, and the linker can never
// take a copy built for AVX2 where the baseline one is called.
namespace {

// The first pass follows the quote machine a stride at a time, not by its six
// states but by the three groups of them that rules/quote_groups.h derives
// from the machine's table, together with what this walk relies on: quote
// parity and a few bytes decide everything within a group (quoteGroupsHold()
// there says which; the steps below name them as they use them).

// Bit i set when bits 0 to i of `bits` hold an odd number of ones.
constexpr std::uint64_t prefixParity(std::uint64_t bits) noexcept {
    for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
    return bits;
}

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

// One stride of a line as the first pass reads it: the bytes that can move
// the quote machine, within the line.
struct QuoteStride {
    std::size_t base;        // where the stride starts in the line
    std::uint64_t inLine;    // the stride's bytes that belong to the line
    std::uint64_t lineEnd;   // the bit just past the line, when it ends here
    std::uint64_t quotes, commas, blanks, resets;
    std::uint64_t parity;    // prefixParity(quotes)
};

template <class Vectors>
QuoteStride readQuoteStride(std::string_view line, std::size_t base) noexcept {
    const ByteMasks m = classifyStride<Vectors>(line.data() + base);
    const std::size_t left = line.size() - base;
    const std::uint64_t inLine = lowBits(left);
    const std::uint64_t quotes = m.quote & inLine;
    return {base, inLine, left < kStride ? std::uint64_t{1} << left : 0, quotes, m.comma & inLine,
            m.blank & inLine, m.reset & inLine, prefixParity(quotes)};
}

// Follows the quote machine through one line, stride by stride and group by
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
    bool walk(const QuoteStride& stride) {
        for (std::size_t pos = 0; pos < kStride && !receiver_.settled();) {
            switch (groupOf(state_)) {
            case QuoteGroup::FieldStart: pos = atFieldStart(stride, pos); break;
            case QuoteGroup::BareField: pos = inBareField(stride, pos); break;
            case QuoteGroup::QuotedField: pos = inQuotedField(stride, pos); break;
            }
        }
        return !receiver_.settled();
    }

    // At the line end, a quote in QuoteSeen closes its field.
    void finish() {
        if (state_ == QuoteState::QuoteSeen) receiver_.survivor(remembered_);
    }

private:
    // Each step below follows the machine from stride bit `pos` on, and
    // returns where the state it leaves in state_ begins to hold (kStride when
    // that is past the stride).

    std::size_t atFieldStart(const QuoteStride& stride, std::size_t pos) {
        const std::uint64_t opens = stride.inLine & ~(stride.blanks | stride.commas | stride.resets) & ~lowBits(pos);
        if (opens == 0) return kStride;
        const std::size_t at = lowestBit(opens);
        state_ = QuoteState::Bare;
        if ((stride.quotes >> at) & 1) {
            state_ = QuoteState::Quoted;
            receiver_.survivor(stride.base + at);
        }
        return at + 1;
    }

    std::size_t inBareField(const QuoteStride& stride, std::size_t pos) {
        const std::uint64_t odd = oddParity(stride, pos);
        const std::uint64_t ends = (stride.resets | (stride.commas & ~odd)) & ~lowBits(pos);
        if (ends == 0) {
            state_ = (odd >> 63) ? QuoteState::BareQuote : QuoteState::Bare;
            return kStride;
        }
        state_ = QuoteState::FieldStart;
        return lowestBit(ends) + 1;
    }

    std::size_t inQuotedField(const QuoteStride& stride, std::size_t pos) {
        const std::uint64_t ahead = ~lowBits(pos);
        const std::uint64_t odd = oddParity(stride, pos);
        const std::uint64_t firsts = stride.quotes & odd & ahead;  // first quotes of pairs
        // The first byte other than a blank after each first quote (the carry
        // of the sum runs through the blanks that follow it), and the first
        // quote just before `pos` when the state is QuoteSeen.
        const std::uint64_t afterFirst = (firsts << 1) | (state_ == QuoteState::QuoteSeen ? std::uint64_t{1} << pos : 0);
        const std::uint64_t followers = (afterFirst + stride.blanks) & ~stride.blanks;
        const std::uint64_t closers = followers & (stride.commas | stride.resets | stride.lineEnd);
        const std::uint64_t ends = (stride.resets & ahead) | closers;
        if (ends == 0) {
            const std::size_t textFrom = firsts != 0 ? highestBit(firsts) + 1 : pos;
            const bool textAfter = (stride.inLine & ~stride.blanks & ~lowBits(textFrom)) != 0;
            if (firsts != 0) remembered_ = stride.base + highestBit(firsts);
            if ((odd >> 63) == 0)
                state_ = QuoteState::Quoted;
            else if (textAfter || (firsts == 0 && state_ == QuoteState::QuotedEmbedded))
                state_ = QuoteState::QuotedEmbedded;
            else
                state_ = QuoteState::QuoteSeen;
            return kStride;
        }
        const std::size_t at = lowestBit(ends);
        if ((closers >> at) & 1) {
            const std::uint64_t firstsBefore = firsts & lowBits(at);
            receiver_.survivor(firstsBefore != 0 ? stride.base + highestBit(firstsBefore) : remembered_);
        }
        state_ = QuoteState::FieldStart;
        return at + 1;
    }

    // Bit i set when, counting from `pos`, the quotes up to byte i leave the
    // state's group in its odd member (BareQuote, QuoteSeen, QuotedEmbedded).
    std::uint64_t oddParity(const QuoteStride& stride, std::size_t pos) const noexcept {
        const bool oddAtPos = afterOddQuotes(state_);
        const bool oddBeforePos = pos != 0 && ((stride.parity >> (pos - 1)) & 1) != 0;
        return oddAtPos == oddBeforePos ? stride.parity : ~stride.parity;
    }

    QuoteState state_;
    std::size_t remembered_ = 0;  // the first quote of the last pair begun in a quoted field
    Receiver& receiver_;
};

// The first pass, from the line's first quote on.
template <class Vectors, class Receiver>
void findSurvivingQuotes(std::string_view line, std::size_t firstQuote, Receiver& receiver) {
    QuoteWalk<Receiver> walk(stateAtFirstQuote(line, firstQuote), receiver);
    for (std::size_t base = firstQuote; base < line.size(); base += kStride)
        if (!walk.walk(readQuoteStride<Vectors>(line, base))) return;
    walk.finish();
}

}  // namespace
}  // namespace trovek::kernel
