#include "reference/line_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "rules/quote_machine.h"

namespace trovek::reference {
namespace {

// One byte through the machine. Returns the byte to store at index `at` of
// the line being built (a quote may become an apostrophe) and, when a quote
// proves not to close its field, rewrites that earlier quote in `line`.
class QuoteMachine {
public:
    char feed(char byte, std::size_t at, char* line) noexcept {
        const QuoteStep step = quoteStep(state_, classify(byte));
        if (step.actions & kRemember) remembered_ = at;
        if (step.actions & kRewriteThis) byte = kApostrophe;
        if (step.actions & kRewriteRemembered) line[remembered_] = kApostrophe;
        state_ = step.next;
        return byte;
    }

private:
    QuoteState state_ = QuoteState::FieldStart;
    std::size_t remembered_ = 0;
};

// The machine unrolled for normalising a line in memory: for each byte value,
// one 64-bit word holds the step that byte takes in each of the six states,
// ten bits per state. Within a state's ten bits: bits 0-5 hold the next
// state's bit offset in the word (state * 10), then the step's action flags.
// Stepping costs a shift and a mask on the state, not a table load, which
// keeps the per-byte dependency chain short.
constexpr int kStepBits = 10;
constexpr int kActionShift = 6;
constexpr std::uint64_t kNextMask = 0x3F;
constexpr std::uint64_t kActionMask = std::uint64_t{kRewriteThis | kRewriteRemembered | kRemember} << kActionShift;
static_assert(kQuoteStates * kStepBits <= 64 && (kActionMask >> kStepBits) == 0);

using ActionWords = std::array<std::uint64_t, 256>;

constexpr ActionWords makeActionWords() {
    ActionWords words{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int state = 0; state < kQuoteStates; ++state) {
            const QuoteStep step = quoteStep(static_cast<QuoteState>(state), classify(static_cast<char>(byte)));
            const std::uint64_t word = static_cast<std::uint64_t>(step.next) * kStepBits |
                                       std::uint64_t{step.actions} << kActionShift;
            words[byte] |= word << (state * kStepBits);
        }
    }
    return words;
}

constexpr ActionWords kActionWords = makeActionWords();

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
    std::uint64_t stateOffset = static_cast<int>(QuoteState::FieldStart) * kStepBits;
    std::size_t remembered = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::uint64_t word = kActionWords[static_cast<unsigned char>(line[i])] >> stateOffset;
        // One branch for the bytes that do more than move the state (quotes,
        // and text after a quote): each costs one prediction, not three.
        if (word & kActionMask) {
            if (word & (std::uint64_t{kRewriteRemembered} << kActionShift)) bytes[remembered] = kApostrophe;
            if (word & (std::uint64_t{kRewriteThis} << kActionShift)) bytes[i] = kApostrophe;
            if (word & (std::uint64_t{kRemember} << kActionShift)) remembered = i;
        }
        stateOffset = word & kNextMask;
    }
}

}  // namespace trovek::reference
