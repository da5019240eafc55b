// One filing converted into a CSV file, part of one, or standard output, on
// the threads the job runner gives it, with a progress line at a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/filings.h"
#include "driver/job_runner.h"
#include "rules/conversion_report.h"
#include "rules/kind_patterns.h"

namespace trovek {

struct FileOutput {
    const std::string& path;              // "-": standard output
    std::optional<std::uint64_t> offset;  // into an existing file, left as it is around the records
    const KindPatterns* only = nullptr;   // the kinds kept; none: every kind
};

struct FileConversion {
    ConversionReport report;
    std::uint64_t written = 0;  // bytes of records
    bool sawEndOfText = false;  // a 0x1A ended the input before its end
};

// Refuses an output that must not be written (driver/refusal.h) by throwing
// RefusedOutput, before the output or the filing is opened; then converts
// `filing`, read from `input` (itself, a range of it, or inflated from it).
FileConversion convertIntoFile(NamedInput& input, const Filing& filing, const FileOutput& output,
                               const JobRunner& runner);

}  // namespace trovek
