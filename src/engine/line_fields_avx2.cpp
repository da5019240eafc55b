// The field path for processors with AVX2: 32 bytes a step. This file alone
// is built for AVX2; writeLineFields calls it only where the processor has it.
#include "engine/line_fields_loop.h"
#include "engine/vectors_avx2.h"

namespace trovek {

extern const LineFieldsBuild kLineFieldsAvx2;
const LineFieldsBuild kLineFieldsAvx2 = {"AVX2", fields::writeLineFields<scan::Avx2Vectors>,
                                         fields::listSurvivingQuotes<scan::Avx2Vectors>};

}  // namespace trovek
