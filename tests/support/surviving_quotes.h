// The field path's first pass alone, for every kernel set: the positions of a
// line's double quotes that survive normalisation, in order. Built per
// instruction set as the kernels are, so that a test holds each set's own
// first pass to the reference.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/kernels.h"

namespace trovek {

// Reads like the field path: may look at up to 63 bytes past the line.
using SurvivingQuotesPass = void (*)(std::string_view line, std::vector<std::size_t>& positions);

// The first pass of the kernel set `set` (one of supportedKernels()), built
// for its instruction set; null for a set this library has no copy of.
SurvivingQuotesPass survivingQuotesOf(const Kernels& set) noexcept;

}  // namespace trovek
