// The kernels eight bytes at a time in plain C++: for processors without the vector builds.
#include "engine/kernel_set.h"
#include "engine/vectors_portable.h"

namespace trovek::kernel {

extern const Kernels kPortableKernels;
const Kernels kPortableKernels = makeKernels<PortableVectors>("portable");

}  // namespace trovek::kernel
