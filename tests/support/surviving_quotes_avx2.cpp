// The first pass with AVX2, built as kernels_avx2.cpp builds its kernels:
// this file is compiled for the baseline processor, and only the function
// below asks for AVX2, flattened so that the pass and its primitives become
// AVX2 code inside it. It is called only where the registry found AVX2.
#include "support/surviving_quotes_pass.h"
#include "engine/vectors_avx2.h"

namespace trovek::kernel {

[[gnu::target("avx2"), gnu::flatten]] void survivingQuotesAvx2(std::string_view line,
                                                                std::vector<std::size_t>& positions) {
    listSurvivingQuotes<Avx2Vectors>(line, positions);
}

}  // namespace trovek::kernel
