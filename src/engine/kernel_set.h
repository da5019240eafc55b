// One kernel set from one set of vector operations. Each kernels_*.cpp file
// includes this with the vector operations of its own instruction set. Every
// kernel template has internal linkage there (the vector types are each
// file's own), so no kernel is shared between the sets.
//
// Every file is built for the baseline processor. A set for a wider one
// (AVX2) does not change that: its file wraps the kernels in functions that
// ask for the wider set themselves (kernels_avx2.cpp). Inline functions of
// the shared headers (the output buffer, the rules) that such a file emits
// are therefore baseline code, whichever copy the linker keeps.
#pragma once

#include "engine/field_path.h"
#include "engine/kernels.h"
#include "engine/line_scan.h"
#include "engine/plain_lines.h"
#include "engine/table_line.h"

namespace trovek::kernel {
namespace {

template <class Vectors>
LineScan scanLineKernel(const char* begin, const char* end) noexcept {
    return scanLine<Vectors>(begin, end);
}

template <class Vectors>
PlainRun copyPlainLinesKernel(const char* begin, const char* end, char* destination) noexcept {
    return copyPlainLines<Vectors>(begin, end, destination);
}

template <class Vectors>
void copyPlainKernel(const char* source, std::size_t length, char* destination) noexcept {
    Vectors::copyPlain(source, length, destination);
}

template <class Vectors>
TableLine scanTableLineKernel(const char* begin, const char* end) noexcept {
    return scanTableLine<Vectors>(begin, end);
}

template <class Vectors>
TableRun scanTableLinesKernel(const char* begin, const char* end, bool textRule, TableRunLine* lines,
                              std::size_t capacity, MarkedTableField* marked, std::size_t markedCapacity) noexcept {
    return scanTableLines<Vectors>(begin, end, textRule, lines, capacity, marked, markedCapacity);
}

template <class Vectors>
std::size_t findMarkedTableFieldsKernel(const char* line, std::size_t length, bool textRule,
                                        MarkedTableField* fields) noexcept {
    return findMarkedTableFields<Vectors>(line, length, textRule, fields);
}

template <class Vectors>
constexpr Kernels makeKernels(const char* name) {
    return {name, scanLineKernel<Vectors>, writeLineFields<Vectors>, copyPlainLinesKernel<Vectors>,
            copyPlainKernel<Vectors>, scanTableLineKernel<Vectors>, scanTableLinesKernel<Vectors>,
            findMarkedTableFieldsKernel<Vectors>};
}

}  // namespace
}  // namespace trovek::kernel
