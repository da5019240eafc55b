// Reading records one line at a time, with comma-style quote normalisation.
//
// LF, CR LF and a lone CR end a line and are never part of it. While a line
// is read, a six-state machine follows comma-separated quoting and turns every
// double quote that neither opens nor closes a comma-separated quoted field
// into an apostrophe. The machine knows commas, blanks and quotes only: the
// record delimiter FS is an ordinary byte to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/input.h"

namespace trovek {

enum class QuoteState : std::uint8_t {
    FieldStart = 0,      // before any non-blank byte of a comma-separated field
    Bare = 1,            // inside an unquoted field
    BareQuote = 2,       // inside an unquoted field after an odd number of quotes
    Quoted = 3,          // inside a field that opened with a quote
    QuotedEmbedded = 4,  // inside a quoted field after a quote that proved embedded
    QuoteSeen = 5,       // after a quote in a quoted field: closing unless text follows
};

enum class ByteClass : std::uint8_t {
    Quote = 0,  // 0x22
    Comma = 1,  // 0x2C
    Blank = 2,  // space and HT only
    Other = 3,  // everything else, FS, VT, the apostrophe and 0x80-0xFF included
    Reset = 4,  // NUL and FF: back to FieldStart from any state
};

inline constexpr int kQuoteStates = 6;
inline constexpr int kByteClasses = 5;

using QuoteTransitions = std::array<std::array<QuoteState, kByteClasses>, kQuoteStates>;

// Next state, by current state (row) and byte class (column).
inline constexpr QuoteTransitions kQuoteTransitions = [] {
    using S = QuoteState;
    //                           Quote         Comma              Blank              Other              Reset
    return QuoteTransitions{{
        /* FieldStart     */ {{S::Quoted,    S::FieldStart,     S::FieldStart,     S::Bare,           S::FieldStart}},
        /* Bare           */ {{S::BareQuote, S::FieldStart,     S::Bare,           S::Bare,           S::FieldStart}},
        /* BareQuote      */ {{S::Bare,      S::BareQuote,      S::BareQuote,      S::BareQuote,      S::FieldStart}},
        /* Quoted         */ {{S::QuoteSeen, S::Quoted,         S::Quoted,         S::Quoted,         S::FieldStart}},
        /* QuotedEmbedded */ {{S::Quoted,    S::QuotedEmbedded, S::QuotedEmbedded, S::QuotedEmbedded, S::FieldStart}},
        /* QuoteSeen      */ {{S::Quoted,    S::FieldStart,     S::QuoteSeen,      S::QuotedEmbedded, S::FieldStart}},
    }};
}();

constexpr ByteClass classify(char byte) noexcept {
    switch (byte) {
        case '"': return ByteClass::Quote;
        case ',': return ByteClass::Comma;
        case ' ':
        case '\t': return ByteClass::Blank;
        case '\0':
        case '\f': return ByteClass::Reset;
        default: return ByteClass::Other;
    }
}

// Reads one line into `line`, normalising its quotes byte by byte as it goes.
// Returns false, leaving `line` alone, when the input had already failed or
// was at its end; a line cut short by the end of input is still delivered.
bool readRecordLine(std::string& line, ByteStream& input);

// The same normalisation for a line already in memory (line end removed):
// `normalised` receives exactly what readRecordLine delivers for that line.
// Runs of bytes that cannot change the state are copied in bulk.
void normaliseQuotes(std::string_view line, std::string& normalised);

}  // namespace trovek
