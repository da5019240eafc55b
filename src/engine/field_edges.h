// Trimming a field's edges one byte at a time, for the few fields the bulk
// paths hand over. Internal linkage: each file that includes this compiles
// its own copy for its own instruction set, and the linker can never take a
// copy built for AVX2 where the baseline one is called.
#pragma once

#include <cstddef>
#include <string_view>

#include "rules/format.h"

namespace trovek::kernel {
namespace {

// `from` moved on over white space, never past `to`.
inline std::size_t skipSpace(std::string_view line, std::size_t from, std::size_t to) noexcept {
    while (from != to && isFieldSpace(line[from])) ++from;
    return from;
}

// `to` moved back over white space, never before `from`.
inline std::size_t trimBack(std::string_view line, std::size_t from, std::size_t to) noexcept {
    while (to != from && isFieldSpace(line[to - 1])) --to;
    return to;
}

}  // namespace
}  // namespace trovek::kernel
