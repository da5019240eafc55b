// Shared pieces of the fuzz targets: a check that stops the fuzzer with a
// message (so a broken invariant is a finding like a crash), and the input
// rules the targets model independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                             \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

namespace fuzzing {

// Takes leading bytes of the fuzz input as parameters; what remains is data.
class Params {
public:
    Params(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // A value in [1, limit], from one byte (1 when the input has run out).
    std::size_t size(std::size_t limit) {
        if (rest_.empty()) return 1;
        const auto byte = static_cast<unsigned char>(rest_.front());
        rest_.remove_prefix(1);
        return 1 + byte % limit;
    }
    unsigned char byte() {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<unsigned char>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// Tokenizer white space: space, HT, LF, VT, FF, CR.
inline bool isSpace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// The input's lines, split the simple way: the input ends at the first 0x1A;
// LF, CR LF and a lone CR end a line; a last line without a line end counts
// when it is not empty. Fills `lines`, clearing it first.
inline void splitLines(std::string_view input, std::vector<std::string_view>& lines) {
    if (const std::size_t stop = input.find('\x1a'); stop != std::string_view::npos) input = input.substr(0, stop);
    lines.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\r' && input[i] != '\n') continue;
        lines.push_back(input.substr(start, i - start));
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < input.size()) lines.push_back(input.substr(start));
}

}  // namespace fuzzing
