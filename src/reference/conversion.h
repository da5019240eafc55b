// The record loop done the plain way, one byte and one Tokenizer at a time:
// the reference the engine's loops are tested against, and the oracle of the
// fuzzers and the benchmark. The shipped program does not link it.
#pragma once

#include "rules/conversion_report.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek::reference {

// Reads every line with readRecordLine, splits it with a Tokenizer over FS,
// and writes the record of each line that is neither empty, of white space
// only, nor a comment. A line whose Tokenizer throws is malformed: skipped
// and reported. The caller flushes after the last record.
ConversionReport runConversion(BlockReader& input, OutputBuffer& output, const MalformedLineHandler& onMalformed);

}  // namespace trovek::reference
