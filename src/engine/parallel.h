// The parallel loop: a regular file, or a pipe (a gzip file's inflated bytes
// come as one: textio/byte_source.h), converted on several threads.
//
// A line end resets every state, so pieces of input cut just after a line end
// convert independently. Two parts do the work, joined by each thread's loop:
// the piece source (piece_source.h) hands out pieces in turn, numbered in
// input order, and the ordered writer (ordered_writer.h) writes converted
// pieces in that order. Each thread takes room for a piece from the writer,
// then a piece from the source, converts it into that room and hands it
// over; whichever thread completes the piece next in line writes it, and
// every converted piece after it, in one write each: records leave in input
// order and always at a record boundary, and no thread waits for its own
// piece's turn. Malformed lines are reported in that turn too, so their
// numbers and their order are those of the input.
//
// A pipe is read only as far as its writer has written: before a read that
// would wait, every piece taken so far is written, and the read waits at a
// SafePoint, so records of every line read reach the output while trovek
// waits, and a stop request ends the run there at once.
//
// Once a stop is requested, no more input is read: the pieces already read are
// written, and the run ends at a safe point, which ends the process.
#pragma once

#include "engine/helper_threads.h"
#include "engine/table_rows.h"
#include "rules/conversion_report.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

// Converts `input` on `threads` threads (the caller's among them). The first
// failure in input order (a read, write or allocation failure) is rethrown
// once every piece before it has been written. onMalformed is called from
// the thread whose turn it is, never from two at once. `threads` - 1 helpers
// are asked of `helpers`, or, without it, started for this input.
ConversionReport runParallelConversion(BlockReader& input, ByteSink& output, unsigned threads,
                                       const MalformedLineHandler& onMalformed, HelperThreads* helpers = nullptr,
                                       const KindPatterns* only = nullptr);

// The same for tables: `format`'s rows of each piece handed to `tables`, in
// input order.
ConversionReport runParallelTables(BlockReader& input, TableSink& tables, const TableFormat& format, unsigned threads,
                                   HelperThreads* helpers = nullptr);

}  // namespace trovek
