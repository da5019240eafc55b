// The quote machine's states in the three groups the vector code follows,
// derived from the machine's table (quote_machine.h) when trovek is built.
//
// The fast converter does not step through the six states byte by byte: it
// reads 64 bytes at a time as bit masks, and there only three things can be
// told: where a field starts, whether it is bare or quoted, and how many
// quotes it has seen so far (quote parity, a prefix XOR over the quote mask).
// The groups are the states that the bytes inside a field (quotes, blanks and
// any other byte) move among; a state's parity says whether an odd number of
// quotes has led to it from its group's entry. Both are computed from the
// table below; a table whose states do not fall into these three groups, or
// where quotes do not flip the parity and other bytes keep it, fails to
// build.
//
// `quoteGroupsHold()` then states, as properties of the table, everything the
// vector walk (engine/surviving_quotes.h), the shortcut for lines without
// commas (engine/field_path.h) and the plain run (engine/plain_lines.h) rely
// on; one static_assert holds it. Change the table, and this assert says
// whether those three still follow it.
#pragma once

#include <array>
#include <cstdint>

#include "rules/quote_machine.h"

namespace trovek {

enum class QuoteGroup : std::uint8_t {
    FieldStart = 0,   // before a field's first byte other than a blank
    BareField = 1,    // inside a field that opened with another byte
    QuotedField = 2,  // inside a field that opened with a quote
};

struct QuoteGrouping {
    std::array<QuoteGroup, kQuoteStates> group;
    std::array<bool, kQuoteStates> odd;  // reached from the group's entry by an odd number of quotes
};

namespace groups {

// The classes of the bytes inside a field: they never end it.
inline constexpr ByteClass kInField[] = {ByteClass::Quote, ByteClass::Blank, ByteClass::Other};

constexpr QuoteState next(const QuoteTable& table, QuoteState state, ByteClass cls) {
    return table[static_cast<int>(state)][static_cast<int>(cls)].next;
}

// Which states each state reaches through bytes inside a field.
constexpr std::array<std::array<bool, kQuoteStates>, kQuoteStates> inFieldReach(const QuoteTable& table) {
    std::array<std::array<bool, kQuoteStates>, kQuoteStates> reach{};
    for (int s = 0; s < kQuoteStates; ++s) {
        reach[s][s] = true;
        for (const ByteClass cls : kInField) reach[s][static_cast<int>(next(table, static_cast<QuoteState>(s), cls))] = true;
    }
    for (int via = 0; via < kQuoteStates; ++via)
        for (int s = 0; s < kQuoteStates; ++s)
            for (int t = 0; t < kQuoteStates; ++t)
                if (reach[s][via] && reach[via][t]) reach[s][t] = true;
    return reach;
}

// The groups are the states that reach each other through bytes inside a
// field; each is entered from FieldStart, and parity runs from the state it
// is entered by.
constexpr QuoteGrouping groupTheMachine(const QuoteTable& table) {
    const auto reach = inFieldReach(table);
    const QuoteState entries[] = {QuoteState::FieldStart, next(table, QuoteState::FieldStart, ByteClass::Other),
                                  next(table, QuoteState::FieldStart, ByteClass::Quote)};
    const QuoteGroup names[] = {QuoteGroup::FieldStart, QuoteGroup::BareField, QuoteGroup::QuotedField};
    QuoteGrouping grouping{};
    std::array<bool, kQuoteStates> grouped{};
    for (int g = 0; g < 3; ++g) {
        const int entry = static_cast<int>(entries[g]);
        for (int s = 0; s < kQuoteStates; ++s) {
            if (!(reach[entry][s] && reach[s][entry])) continue;
            if (grouped[s]) throw "two groups share a state";
            grouped[s] = true;
            grouping.group[s] = names[g];
        }
    }
    for (const bool g : grouped)
        if (!g) throw "a state outside the three groups";
    // Parity: a quote flips it, any other byte inside the field keeps it. A
    // pass per state settles it, since every state of a group is reached from
    // its entry within kQuoteStates steps.
    std::array<bool, kQuoteStates> known{};
    for (const QuoteState entry : entries) known[static_cast<int>(entry)] = true;
    for (int pass = 0; pass < kQuoteStates; ++pass) {
        for (int s = 0; s < kQuoteStates; ++s) {
            if (!known[s]) continue;
            for (const ByteClass cls : kInField) {
                const int t = static_cast<int>(next(table, static_cast<QuoteState>(s), cls));
                if (grouping.group[t] != grouping.group[s]) continue;
                const bool odd = grouping.odd[s] != (cls == ByteClass::Quote);
                if (known[t] && grouping.odd[t] != odd) throw "quotes do not flip the parity of a group";
                known[t] = true;
                grouping.odd[t] = odd;
            }
        }
    }
    return grouping;
}

}  // namespace groups

inline constexpr QuoteGrouping kQuoteGroups = groups::groupTheMachine(kQuoteMachine);

constexpr QuoteGroup groupOf(QuoteState state) noexcept { return kQuoteGroups.group[static_cast<int>(state)]; }

// Whether an odd number of quotes has led to `state` within its group.
constexpr bool afterOddQuotes(QuoteState state) noexcept { return kQuoteGroups.odd[static_cast<int>(state)]; }

// What the vector code relies on, as properties of the table:
//  - A reset ends any field: every state goes to FieldStart, and no comma,
//    blank or reset ever rewrites a quote.
//  - FieldStart: blanks and commas keep it; a quote opens a quoted field
//    and stays a double quote; any other byte opens a bare field.
//  - A bare field: every quote in it is rewritten; only a comma at even
//    parity (Bare) ends it, so without commas and resets it lasts to the
//    line end.
//  - A quoted field: quotes pair up. The first of a pair is remembered
//    (QuoteSeen follows it) and the second rewritten; the remembered one is
//    rewritten when a quote or other text follows it after blanks (which
//    leads on to QuotedEmbedded), and stays a double quote, ending the field,
//    when a comma, a reset or the line end does. A comma anywhere else is
//    text.
constexpr bool quoteGroupsHold() {
    using S = QuoteState;
    using C = ByteClass;
    const auto step = [](S state, C cls) { return quoteStep(state, cls); };
    const auto is = [&step](S state, C cls, S next, std::uint8_t actions) {
        return step(state, cls).next == next && step(state, cls).actions == actions;
    };
    for (int s = 0; s < kQuoteStates; ++s) {
        const S state = static_cast<S>(s);
        if (!is(state, C::Reset, S::FieldStart, kKeep)) return false;
        for (const C cls : {C::Comma, C::Blank})
            if (step(state, cls).actions != kKeep) return false;
        if (groupOf(state) != QuoteGroup::FieldStart && !is(state, C::Blank, state, kKeep)) return false;
        for (const C cls : {C::Quote, C::Blank, C::Other})
            if (groupOf(step(state, cls).next) != groupOf(state) && groupOf(state) != QuoteGroup::FieldStart) return false;
        const bool commaEnds = step(state, C::Comma).next == S::FieldStart;
        if (groupOf(state) == QuoteGroup::BareField) {
            if (step(state, C::Quote).actions != kRewriteThis || step(state, C::Other).actions != kKeep) return false;
            if (commaEnds == afterOddQuotes(state) || (!commaEnds && step(state, C::Comma).next != state)) return false;
        }
        if (groupOf(state) == QuoteGroup::QuotedField && state != S::QuoteSeen && step(state, C::Comma).next != state)
            return false;
    }
    return is(S::FieldStart, C::Blank, S::FieldStart, kKeep) && is(S::FieldStart, C::Comma, S::FieldStart, kKeep) &&
           is(S::FieldStart, C::Quote, S::Quoted, kKeep) && is(S::FieldStart, C::Other, S::Bare, kKeep) &&
           groupOf(S::Bare) == QuoteGroup::BareField && !afterOddQuotes(S::Bare) &&
           groupOf(S::Quoted) == QuoteGroup::QuotedField && !afterOddQuotes(S::Quoted) &&
           afterOddQuotes(S::BareQuote) && afterOddQuotes(S::QuoteSeen) && afterOddQuotes(S::QuotedEmbedded) &&
           is(S::Quoted, C::Quote, S::QuoteSeen, kRemember) && is(S::Quoted, C::Other, S::Quoted, kKeep) &&
           is(S::QuoteSeen, C::Quote, S::Quoted, kRewriteThis | kRewriteRemembered) &&
           is(S::QuoteSeen, C::Other, S::QuotedEmbedded, kRewriteRemembered) &&
           is(S::QuoteSeen, C::Comma, S::FieldStart, kKeep) &&
           is(S::QuotedEmbedded, C::Quote, S::Quoted, kRewriteThis) &&
           is(S::QuotedEmbedded, C::Other, S::QuotedEmbedded, kKeep);
}
static_assert(quoteGroupsHold(), "the vector code no longer follows the quote machine: see quoteGroupsHold()");

}  // namespace trovek
