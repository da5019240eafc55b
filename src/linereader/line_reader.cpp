#include "linereader/line_reader.h"

#include <cstring>

namespace trovek {
namespace {

using S = QuoteState;

constexpr char kApostrophe = '\'';
constexpr char kCR = '\r';
constexpr char kLF = '\n';

}  // namespace

//                             Quote          Comma          Blank          Other               Reset
const QuoteTransitions kQuoteTransitions = {{
    /* FieldStart     */ {{S::Quoted,     S::FieldStart, S::FieldStart, S::Bare,           S::FieldStart}},
    /* Bare           */ {{S::BareQuote,  S::FieldStart, S::Bare,       S::Bare,           S::FieldStart}},
    /* BareQuote      */ {{S::Bare,       S::BareQuote,  S::BareQuote,  S::BareQuote,      S::FieldStart}},
    /* Quoted         */ {{S::QuoteSeen,  S::Quoted,     S::Quoted,     S::Quoted,         S::FieldStart}},
    /* QuotedEmbedded */ {{S::Quoted,     S::QuotedEmbedded, S::QuotedEmbedded, S::QuotedEmbedded, S::FieldStart}},
    /* QuoteSeen      */ {{S::Quoted,     S::FieldStart, S::QuoteSeen,  S::QuotedEmbedded, S::FieldStart}},
}};

ByteClass classify(char byte) noexcept {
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

namespace {

// One byte through the machine: rewrites the byte and, when a quote proves not
// to close its field, the quote remembered in `buffer`; then appends the byte.
// Both readers below run every byte that can change the state through here.
struct QuoteMachine {
    QuoteState state = S::FieldStart;
    std::size_t quotePosition = 0;

    void feed(char byte, std::string& buffer) {
        const ByteClass cls = classify(byte);
        if (cls == ByteClass::Quote) {
            if (state == S::Quoted) {
                quotePosition = buffer.size();
                advance(byte, cls, buffer);
                return;
            }
            if (state != S::FieldStart) byte = kApostrophe;
        }
        if (state == S::QuoteSeen && (cls == ByteClass::Quote || cls == ByteClass::Other))
            buffer[quotePosition] = kApostrophe;
        advance(byte, cls, buffer);
    }

    void advance(char byte, ByteClass cls, std::string& buffer) {
        state = kQuoteTransitions[static_cast<int>(state)][static_cast<int>(cls)];
        buffer.push_back(byte);
    }
};

}  // namespace

bool readRecordLine(std::string& line, ByteStream& input) {
    char current = 0;
    input.take(current);
    if (input.failed()) return false;
    input.putBack();

    std::string buffer;
    QuoteMachine machine;
    for (;;) {
        input.take(current);
        if (input.failed()) break;
        if (current == kCR) {
            char next = 0;
            if (input.take(next) && next != kLF) input.putBack();
            break;
        }
        if (current == kLF) break;
        machine.feed(current, buffer);
    }
    line.resize(buffer.size());
    std::memcpy(line.data(), buffer.data(), buffer.size());
    return true;
}

namespace {

// Bytes that can move the machine out of each state. Every other byte leaves
// the state, and the line, as it is.
bool isStateChanging(QuoteState state, char byte) noexcept {
    switch (state) {
        case S::Bare:
            return byte == '"' || byte == ',' || byte == '\0' || byte == '\f';
        case S::BareQuote:
        case S::Quoted:
        case S::QuotedEmbedded:
            return byte == '"' || byte == '\0' || byte == '\f';
        case S::FieldStart:
        case S::QuoteSeen:
            return true;
    }
    return true;
}

}  // namespace

void normaliseQuotes(std::string_view line, std::string& normalised) {
    normalised.clear();
    normalised.reserve(line.size());
    QuoteMachine machine;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t run = i;
        while (run < line.size() && !isStateChanging(machine.state, line[run])) ++run;
        normalised.append(line.data() + i, run - i);
        if (run == line.size()) break;
        machine.feed(line[run], normalised);
        i = run + 1;
    }
}

}  // namespace trovek
