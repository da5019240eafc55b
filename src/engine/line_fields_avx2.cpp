// The field path for processors with AVX2: 32 bytes a step. This file alone
// is built for AVX2; writeLineFields calls it only where the processor has it.
#include "engine/line_fields_loop.h"
#include "engine/vectors_avx2.h"

namespace trovek {

LineOutcome writeLineFieldsAvx2(std::string_view line, OutputBuffer& output, QuotedFields& quoted) {
    return fields::writeLineFields<scan::Avx2Vectors>(line, output, quoted);
}

}  // namespace trovek
