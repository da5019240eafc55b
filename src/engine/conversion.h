// The record loop: FS-separated lines in, CSV records out.
//
// Each line is quote-normalised, split into trimmed fields, and written as one
// CSV record ended by CR LF, unless it is empty, holds only white space, or
// its first field begins with '#'. A line whose quoted field is followed by
// text other than FS is malformed: it is skipped and reported to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "textio/input.h"
#include "textio/output.h"

namespace trovek {

struct ConversionReport {
    std::uint64_t lines = 0;         // lines read, each line end counting one
    std::uint64_t skippedLines = 0;  // malformed lines left out of the output
};

// Called with the 1-based number of each malformed line.
using MalformedLineHandler = std::function<void(std::uint64_t lineNumber)>;

// The program's loop. Works on whole blocks, finds line ends and fields with
// bulk byte searches, and writes fields straight into the output buffer. The
// buffer is flushed before every read, so records from a slow producer reach
// the output before the program waits for more input, and reads happen at a
// SafePoint. The caller flushes after the last record.
ConversionReport runConversion(BlockReader& input, OutputBuffer& output, const MalformedLineHandler& onMalformed);

// A CR that ended the last window may be the first half of a CR LF pair: an
// LF that opens the next window then ends no line of its own, and is
// consumed. Clears lfMayFollow once a window holds a byte to decide by.
void skipPairedLineFeed(BlockReader& input, bool& lfMayFollow) noexcept;

// Converts one piece of input that ends just after a line end, or at the end
// of the input, into records appended to `output` (never flushed here).
// Malformed lines are numbered from 1 at the start of the piece. The piece
// must be followed by BlockReader::kPadding readable bytes.
ConversionReport convertChunk(std::string_view chunk, OutputBuffer& output, const MalformedLineHandler& onMalformed);

// The same conversion done the plain way, one byte and one Tokenizer at a
// time: the reference the fast loop is tested against.
ConversionReport runReferenceConversion(BlockReader& input, OutputBuffer& output,
                                        const MalformedLineHandler& onMalformed);

}  // namespace trovek
