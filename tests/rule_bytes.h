// Bytes for the tests that hold the fast converter to the byte-at-a-time
// rules. Any of the 256 values turns up, and the bytes some rule names far
// more often. Which bytes those are is asked of the rules themselves
// (rules/format.h, rules/quote_machine.h), so a byte added to a rule is
// weighted up at once, and a fast path that does not follow it is caught.
#pragma once

#include <random>
#include <string_view>
#include <vector>

#include "rules/format.h"
#include "rules/quote_machine.h"

namespace trovek {

// Every byte some rule tells apart from plain text.
inline const std::vector<char>& ruleBytes() {
    static const std::vector<char> bytes = [] {
        std::vector<char> named;
        for (int value = 0; value < 256; ++value) {
            const char byte = static_cast<char>(value);
            if (byte == kFieldSeparator || byte == kApostrophe || isLineEnd(byte) || isFieldSpace(byte) ||
                classify(byte) != ByteClass::Other || isCommentField(std::string_view(&byte, 1)))
                named.push_back(byte);
        }
        return named;
    }();
    return bytes;
}

// One byte in four any of the 256 values, else a byte some rule names.
inline char ruleWeightedByte(std::mt19937& random) {
    if (random() % 4 == 0) return static_cast<char>(random() % 256);
    return ruleBytes()[random() % ruleBytes().size()];
}

}  // namespace trovek
