// The quote machine: how a line's double quotes are normalised as it is read.
//
// While a line is read, a six-state machine follows comma-separated quoting
// and turns every double quote that neither opens nor closes a comma-separated
// quoted field into an apostrophe. It knows commas, blanks, quotes and resets
// only: the record delimiter FS is an ordinary byte to it.
//
// The machine is one table: for each state and byte class, the next state and
// what happens to the quotes. Everything that normalises quotes derives from
// this table or is checked against it at compile time (see format.h).
#pragma once

#include <array>
#include <cstdint>

#include "rules/format.h"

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

constexpr ByteClass classify(char byte) noexcept {
    if (byte == kQuote) return ByteClass::Quote;
    if (byte == kCsvSeparator) return ByteClass::Comma;
    if (isReaderBlank(byte)) return ByteClass::Blank;
    if (isReaderReset(byte)) return ByteClass::Reset;
    return ByteClass::Other;
}

// What a step does to the line, besides moving the state. Flags, combined.
enum QuoteAction : std::uint8_t {
    kKeep = 0,
    kRewriteThis = 1,        // this quote becomes an apostrophe
    kRewriteRemembered = 2,  // the remembered quote did not close its field: it becomes an apostrophe
    kRemember = 4,           // remember this quote: it may close its field
};

struct QuoteStep {
    QuoteState next;
    std::uint8_t actions;  // QuoteAction flags
};

using QuoteTable = std::array<std::array<QuoteStep, kByteClasses>, kQuoteStates>;

// By current state (row) and byte class (column).
inline constexpr QuoteTable kQuoteMachine = [] {
    using S = QuoteState;
    constexpr std::uint8_t k = kKeep, t = kRewriteThis, r = kRewriteRemembered, m = kRemember;
    //                        Quote                 Comma                   Blank                   Other                       Reset
    return QuoteTable{{
        /* FieldStart     */ {{{S::Quoted, k},      {S::FieldStart, k},     {S::FieldStart, k},     {S::Bare, k},               {S::FieldStart, k}}},
        /* Bare           */ {{{S::BareQuote, t},   {S::FieldStart, k},     {S::Bare, k},           {S::Bare, k},               {S::FieldStart, k}}},
        /* BareQuote      */ {{{S::Bare, t},        {S::BareQuote, k},      {S::BareQuote, k},      {S::BareQuote, k},          {S::FieldStart, k}}},
        /* Quoted         */ {{{S::QuoteSeen, m},   {S::Quoted, k},         {S::Quoted, k},         {S::Quoted, k},             {S::FieldStart, k}}},
        /* QuotedEmbedded */ {{{S::Quoted, t},      {S::QuotedEmbedded, k}, {S::QuotedEmbedded, k}, {S::QuotedEmbedded, k},     {S::FieldStart, k}}},
        /* QuoteSeen      */ {{{S::Quoted, t | r},  {S::FieldStart, k},     {S::QuoteSeen, k},      {S::QuotedEmbedded, r},     {S::FieldStart, k}}},
    }};
}();

constexpr QuoteStep quoteStep(QuoteState state, ByteClass cls) noexcept {
    return kQuoteMachine[static_cast<int>(state)][static_cast<int>(cls)];
}

}  // namespace trovek
