// The first pass alone, instantiated by each file of an instruction set
// (surviving_quotes.cpp, surviving_quotes_avx2.cpp), internal like the
// kernels it copies.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/surviving_quotes.h"
#include "rules/format.h"

namespace trovek {

// Receives the surviving quotes of one line as positions.
class QuotePositions {
public:
    explicit QuotePositions(std::vector<std::size_t>& positions) noexcept : positions_(positions) {}
    void survivor(std::size_t at);
    static bool settled() noexcept { return false; }

private:
    std::vector<std::size_t>& positions_;
};

namespace kernel {
namespace {

template <class Vectors>
void listSurvivingQuotes(std::string_view line, std::vector<std::size_t>& positions) {
    positions.clear();
    QuotePositions receiver(positions);
    if (const std::size_t quote = line.find(kQuote); quote != std::string_view::npos)
        findSurvivingQuotes<Vectors>(line, quote, receiver);
}

}  // namespace
}  // namespace kernel
}  // namespace trovek
