// The line scan for processors with AVX2: 32 bytes a step. This file alone is
// built for AVX2; scanLine calls it only where the processor has it.
#include "engine/line_scan_loop.h"
#include "engine/vectors_avx2.h"

namespace trovek {

LineScan scanLineAvx2(const char* begin, const char* end) noexcept {
    return scan::scanLine<scan::Avx2Vectors>(begin, end);
}

}  // namespace trovek
