// The kernels with SSE2, 16 bytes a step: every x86-64 processor runs them.
#include "engine/kernel_set.h"
#include "engine/vectors_sse2.h"

namespace trovek::kernel {

extern const Kernels kSse2Kernels;
const Kernels kSse2Kernels = makeKernels<Sse2Vectors>("SSE2");

}  // namespace trovek::kernel
