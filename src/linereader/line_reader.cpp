#include "linereader/line_reader.h"

#include <cstdint>
#include <cstring>

namespace trovek {
namespace {

using S = QuoteState;

constexpr char kApostrophe = '\'';
constexpr char kCR = '\r';
constexpr char kLF = '\n';

// One byte through the machine. Returns the byte to store at index `at` of
// the line being built (a quote may become an apostrophe) and, when a quote
// proves not to close its field, rewrites that earlier quote in `line`.
// Both readers below run every byte that can matter through here.
class QuoteMachine {
public:
    char feed(char byte, std::size_t at, char* line) noexcept {
        const ByteClass cls = classify(byte);
        if (cls == ByteClass::Quote && state_ == S::Quoted) {
            quotePosition_ = at;
        } else {
            if (cls == ByteClass::Quote && state_ != S::FieldStart) byte = kApostrophe;
            if (state_ == S::QuoteSeen && (cls == ByteClass::Quote || cls == ByteClass::Other))
                line[quotePosition_] = kApostrophe;
        }
        state_ = kQuoteTransitions[static_cast<int>(state_)][static_cast<int>(cls)];
        return byte;
    }

private:
    QuoteState state_ = S::FieldStart;
    std::size_t quotePosition_ = 0;
};

// The machine unrolled for normalising a line in memory, the same rules as
// QuoteMachine::feed precomputed: for each byte value, one 64-bit word holds
// what happens to that byte in each of the six states, ten bits per state.
// Within a state's ten bits: bits 0-5 hold the next state's bit offset in the
// word (state * 10), then three flags. Stepping costs a shift and a mask on
// the state, not a table load, which keeps the per-byte dependency chain short.
constexpr int kActionBits = 10;
constexpr std::uint64_t kNextMask = 0x3F;
constexpr std::uint64_t kRewriteByte = 1u << 6;        // the byte becomes an apostrophe
constexpr std::uint64_t kRewriteRemembered = 1u << 7;  // the remembered quote becomes one
constexpr std::uint64_t kRemember = 1u << 8;           // remember this byte's position

using QuoteActions = std::array<std::uint64_t, 256>;

constexpr QuoteActions makeQuoteActions() {
    QuoteActions actions{};
    for (int byte = 0; byte < 256; ++byte) {
        const ByteClass cls = classify(static_cast<char>(byte));
        const bool quote = cls == ByteClass::Quote;
        for (int state = 0; state < kQuoteStates; ++state) {
            const auto current = static_cast<QuoteState>(state);
            std::uint64_t action = static_cast<std::uint64_t>(kQuoteTransitions[state][static_cast<int>(cls)]) * kActionBits;
            if (quote && current != S::Quoted && current != S::FieldStart) action |= kRewriteByte;
            if (current == S::QuoteSeen && (quote || cls == ByteClass::Other)) action |= kRewriteRemembered;
            if (quote && current == S::Quoted) action |= kRemember;
            actions[byte] |= action << (state * kActionBits);
        }
    }
    return actions;
}

constexpr QuoteActions kQuoteActions = makeQuoteActions();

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
        buffer.push_back(machine.feed(current, buffer.size(), buffer.data()));
    }
    line.resize(buffer.size());
    std::memcpy(line.data(), buffer.data(), buffer.size());
    return true;
}

void normaliseQuotes(std::string_view line, std::string& normalised) {
    // Normalising never changes the length: copy once, then rewrite in place.
    normalised.assign(line);
    char* const bytes = normalised.data();
    const std::size_t size = line.size();
    std::uint64_t stateOffset = static_cast<int>(S::FieldStart) * kActionBits;
    std::size_t remembered = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t action = kQuoteActions[static_cast<unsigned char>(line[i])] >> stateOffset;
        // One branch for the bytes that do more than move the state (quotes,
        // and text after a quote): each costs one prediction, not three.
        if (action & (kRewriteRemembered | kRewriteByte | kRemember)) {
            if (action & kRewriteRemembered) bytes[remembered] = kApostrophe;
            if (action & kRewriteByte) bytes[i] = kApostrophe;
            if (action & kRemember) remembered = i;
        }
        stateOffset = action & kNextMask;
    }
}

}  // namespace trovek
