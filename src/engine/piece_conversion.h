// Converting a piece: whole lines in, their CSV records out.
//
// Each line is quote-normalised, split into trimmed fields, and written as one
// CSV record ended by CR LF, unless it is empty, holds only white space, or
// its first field begins with the comment marker. A line whose quoted field
// is followed by text other than FS is malformed: it is skipped and reported.
#pragma once

#include <string_view>

#include "rules/conversion_report.h"
#include "rules/kind_patterns.h"
#include "textio/output.h"

namespace trovek {

// Converts `piece`, which ends just after a line end or at the end of the
// input, into records appended to `output` (written out when enough is
// pending, always at a record boundary). Malformed lines are numbered from 1
// at the start of the piece. The piece must be followed by
// BlockReader::kPadding readable bytes.
// With `only`, lines whose kind (engine/table_rows.h) it does not match are
// left out, counted as lines all the same.
ConversionReport convertPiece(std::string_view piece, OutputBuffer& output, const MalformedLineHandler& onMalformed,
                              const KindPatterns* only = nullptr);

}  // namespace trovek
