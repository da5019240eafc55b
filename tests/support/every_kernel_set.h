// Runs a test's check once with each kernel set this processor runs, the
// set in use put back after.
#pragma once

#include <gtest/gtest.h>

#include "engine/kernels.h"

namespace trovek {

template <class Check>
void atEveryWidth(const Check& check) {
    const Kernels& chosen = kernels();
    for (const Kernels& set : supportedKernels()) {
        useKernels(set);
        SCOPED_TRACE(set.name);
        check();
    }
    useKernels(chosen);
}

}  // namespace trovek
