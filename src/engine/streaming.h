// The streaming loop: one thread, for input that arrives as it comes (a pipe,
// FIFO, terminal or device) and for one processor.
//
// Every record converted so far is written before the loop waits for more
// input, so a conversion in a pipeline shows its records as they arrive; and
// reads happen at a SafePoint, so a stop request ends the run with every
// record of every line read in the output.
#pragma once

#include "engine/table_rows.h"
#include "rules/conversion_report.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

// Converts all of `input` into `output`, every record written out (flushed)
// when it returns, and then honours a stop request held meanwhile.
ConversionReport runStreamingConversion(BlockReader& input, OutputBuffer& output,
                                        const MalformedLineHandler& onMalformed, const KindPatterns* only = nullptr);

// The same for tables: each block's rows handed to `tables` before the next read.
ConversionReport runStreamingTables(BlockReader& input, TableSink& tables, const TableFormat& format);

}  // namespace trovek
