// The registry of kernels: the functions that touch every byte, built once
// per instruction set (portable, SSE2, AVX2), each set one table. The widest
// set the processor runs is chosen once, at start; tests hold every set the
// processor runs to the reference.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "engine/line_scan.h"
#include "engine/plain_lines.h"
#include "engine/quoted_fields.h"
#include "engine/table_line.h"
#include "textio/output.h"

namespace trovek {

struct Kernels {
    const char* name;
    // Where the line that starts at `begin` ends and whether it is plain (see
    // line_scan.h). May read up to 63 bytes past `end`.
    LineScan (*scanLine)(const char* begin, const char* end) noexcept;
    // The field path: `line` (line end removed) into at most one record,
    // told what the line scan found. May read up to 63 bytes past the line.
    LineOutcome (*writeLineFields)(std::string_view line, OutputBuffer& output, QuotedFields& quoted, const LineScan& scan);
    // From `begin`, copies the whole plain lines without a comma or reset
    // (NUL, FF) that end in CR LF (stray quotes made apostrophes), and stops
    // at the first other line (see plain_lines.h). May read and write up to
    // 63 bytes past `end` and its image.
    PlainRun (*copyPlainLines)(const char* begin, const char* end, char* destination) noexcept;
    // Copies plain fields with FS made a comma. May read and write up to 63
    // bytes past `length`.
    void (*copyPlain)(const char* source, std::size_t length, char* destination) noexcept;
    // For tables: where the line that starts at `begin` ends, and its
    // fields (see table_line.h). May read up to 63 bytes past `end`.
    TableLine (*scanTableLine)(const char* begin, const char* end) noexcept;
    // For tables: the lines from `begin` and their marked fields (see
    // table_line.h), at most `capacity` lines and `markedCapacity` marked
    // fields. May read up to 63 bytes past `end`.
    TableRun (*scanTableLines)(const char* begin, const char* end, bool textRule, TableRunLine* lines,
                               std::size_t capacity, MarkedTableField* marked, std::size_t markedCapacity) noexcept;
    // For tables: the marked fields of a line (see table_line.h), into
    // `fields`, one a field at most; returns how many. May read up to 64
    // bytes past the line.
    std::size_t (*findMarkedTableFields)(const char* line, std::size_t length, bool textRule,
                                         MarkedTableField* fields) noexcept;
};

// Every set this processor can run, the widest last.
std::span<const Kernels> supportedKernels() noexcept;

// The set in use: the widest, unless a test chose another.
const Kernels& kernels() noexcept;
void useKernels(const Kernels& set) noexcept;

}  // namespace trovek
