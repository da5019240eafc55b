// The engine's one entry point: converts a whole input into CSV records on
// the threads the caller gives it.
#pragma once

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
ConversionReport convert(BlockReader& input, ByteSink& output, unsigned threads,
                         const MalformedLineHandler& onMalformed);

}  // namespace trovek
