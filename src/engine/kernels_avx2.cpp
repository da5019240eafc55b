// The kernels with AVX2, 32 bytes a step; the registry uses them only where
// the processor has AVX2.
//
// This file is built for the baseline processor like every other. Only the
// functions below and the primitives of vectors_avx2.h ask for AVX2, and all
// have internal linkage. Each kernel below is flattened: the kernel templates
// and every inline function they call are built into it, for AVX2, so the
// vector primitives inline as they would in a file built whole for AVX2.
// What the compiler still emits on its own (an output buffer member, a rule
// function) is baseline code, safe wherever the linker's choice sends it.

#include "engine/kernel_set.h"
#include "engine/vectors_avx2.h"

#define TROVEK_AVX2_KERNEL [[gnu::target("avx2"), gnu::flatten]]

namespace trovek::kernel {
namespace {

TROVEK_AVX2_KERNEL LineScan scanLineAvx2(const char* begin, const char* end) noexcept {
    return scanLine<Avx2Vectors>(begin, end);
}

TROVEK_AVX2_KERNEL LineOutcome writeLineFieldsAvx2(std::string_view line, OutputBuffer& output,
                                                   QuotedFields& quoted, const LineScan& scan) {
    return writeLineFields<Avx2Vectors>(line, output, quoted, scan);
}

TROVEK_AVX2_KERNEL PlainRun copyPlainLinesAvx2(const char* begin, const char* end, char* destination) noexcept {
    return copyPlainLines<Avx2Vectors>(begin, end, destination);
}

TROVEK_AVX2_KERNEL void copyPlainAvx2(const char* source, std::size_t length, char* destination) noexcept {
    Avx2Vectors::copyPlain(source, length, destination);
}

TROVEK_AVX2_KERNEL TableLine scanTableLineAvx2(const char* begin, const char* end) noexcept {
    return scanTableLine<Avx2Vectors>(begin, end);
}

TROVEK_AVX2_KERNEL TableRun scanTableLinesAvx2(const char* begin, const char* end, bool textRule, TableRunLine* lines,
                                               std::size_t capacity, MarkedTableField* marked,
                                               std::size_t markedCapacity) noexcept {
    return scanTableLines<Avx2Vectors>(begin, end, textRule, lines, capacity, marked, markedCapacity);
}

TROVEK_AVX2_KERNEL std::size_t findMarkedTableFieldsAvx2(const char* line, std::size_t length, bool textRule,
                                                         MarkedTableField* fields) noexcept {
    return findMarkedTableFields<Avx2Vectors>(line, length, textRule, fields);
}

}  // namespace

extern const Kernels kAvx2Kernels;
const Kernels kAvx2Kernels = {"AVX2", scanLineAvx2, writeLineFieldsAvx2, copyPlainLinesAvx2, copyPlainAvx2,
                               scanTableLineAvx2, scanTableLinesAvx2, findMarkedTableFieldsAvx2};

}  // namespace trovek::kernel
