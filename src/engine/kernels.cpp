#include "engine/kernels.h"

#include <vector>

namespace trovek {
namespace kernel {

extern const Kernels kPortableKernels;
#if defined(TROVEK_HAVE_SSE2)
extern const Kernels kSse2Kernels;
#endif
#if defined(TROVEK_HAVE_AVX2)
extern const Kernels kAvx2Kernels;
#endif

}  // namespace kernel

namespace {

// The sets this processor runs, the widest last; the build decides which
// exist, the processor which of them run.
std::vector<const Kernels*> findSupported() {
    std::vector<const Kernels*> sets{&kernel::kPortableKernels};
#if defined(TROVEK_HAVE_SSE2)
    sets.push_back(&kernel::kSse2Kernels);
#endif
#if defined(TROVEK_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2")) sets.push_back(&kernel::kAvx2Kernels);
#endif
    return sets;
}

const std::vector<Kernels>& supported() {
    static const std::vector<Kernels> sets = [] {
        std::vector<Kernels> copies;
        for (const Kernels* set : findSupported()) copies.push_back(*set);
        return copies;
    }();
    return sets;
}

// Chosen before main() runs, so that no thread ever sees it change but a
// test that asks for another set.
const Kernels* active = &supported().back();

}  // namespace

std::span<const Kernels> supportedKernels() noexcept { return supported(); }

const Kernels& kernels() noexcept { return *active; }

void useKernels(const Kernels& set) noexcept { active = &set; }

}  // namespace trovek
