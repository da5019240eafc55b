// The first pass of the portable and SSE2 sets, and the table that finds each
// set's pass by the set's name.
#include "support/surviving_quotes.h"

#include <cstring>

#include "engine/vectors_portable.h"
#include "support/surviving_quotes_pass.h"
#if defined(TROVEK_HAVE_SSE2)
#include "engine/vectors_sse2.h"
#endif

namespace trovek {

// Out of line, so that it is compiled once, for the baseline processor,
// whichever set's pass calls it.
void QuotePositions::survivor(std::size_t at) { positions_.push_back(at); }

namespace kernel {

#if defined(TROVEK_HAVE_AVX2)
void survivingQuotesAvx2(std::string_view line, std::vector<std::size_t>& positions);
#endif

namespace {

struct NamedPass {
    const char* set;
    SurvivingQuotesPass pass;
};

constexpr NamedPass kPasses[] = {
    {"portable", listSurvivingQuotes<PortableVectors>},
#if defined(TROVEK_HAVE_SSE2)
    {"SSE2", listSurvivingQuotes<Sse2Vectors>},
#endif
#if defined(TROVEK_HAVE_AVX2)
    {"AVX2", survivingQuotesAvx2},
#endif
};

}  // namespace
}  // namespace kernel

SurvivingQuotesPass survivingQuotesOf(const Kernels& set) noexcept {
    for (const kernel::NamedPass& named : kernel::kPasses)
        if (std::strcmp(named.set, set.name) == 0) return named.pass;
    return nullptr;
}

}  // namespace trovek
