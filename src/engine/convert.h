// The engine's one entry point: converts a whole input into CSV records on
// the threads the caller gives it.
#pragma once

#include "engine/table_rows.h"
#include "rules/conversion_report.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

// Converts everything `input` holds into `output`, records written whole and
// in input order. On more than one thread, the parallel loop (for a regular
// file, or a pipe that can tell whether a read would wait: engine/parallel.h);
// on one, the streaming loop. Either way every record converted so far is
// written before trovek waits for input. Honours a stop request at its safe
// points. Read and write failures are thrown as FileError.
// With `only`, the records of kinds it does not match are left out.
ConversionReport convert(BlockReader& input, ByteSink& output, unsigned threads,
                         const MalformedLineHandler& onMalformed, const KindPatterns* only = nullptr);

// Converts everything `input` holds into the rows of tables, one per record
// kind (engine/table_rows.h), handed to `tables` in input order, on the
// loops and threads as above.
ConversionReport convertToTables(BlockReader& input, TableSink& tables, const TableFormat& format, unsigned threads);

}  // namespace trovek
