// Converting one filing's records: the one call every mode makes.
#pragma once

#include <string>

#include "rules/conversion_report.h"
#include "rules/kind_patterns.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

// Converts what `input` holds into `output` on `threads` threads (the job
// runner's choice, driver/job_runner.h), each malformed line reported as a
// line of the filing `label`. Read and write failures are thrown as
// FileError. With `only`, the records of other kinds are left out.
ConversionReport convertFiling(BlockReader& input, ByteSink& output, const std::string& label, unsigned threads,
                               const KindPatterns* only);

// The exit status a conversion's report makes: 0, or 2 for skipped lines.
int statusOf(const ConversionReport& report);

}  // namespace trovek
