// The kernels with AVX2, 32 bytes a step. This file alone is built for AVX2;
// the registry uses its set only where the processor has AVX2.
#include "engine/kernel_set.h"
#include "engine/vectors_avx2.h"

namespace trovek::kernel {

extern const Kernels kAvx2Kernels;
const Kernels kAvx2Kernels = makeKernels<Avx2Vectors>("AVX2");

}  // namespace trovek::kernel
