// The engine's one entry point: converts a whole input into CSV records,
// choosing the loop that suits the input.
#pragma once

#include "rules/conversion_report.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

// How many processors this process may run on (at least 1): those that
// taskset and container limits leave it, not every processor of the machine.
unsigned usableProcessors() noexcept;

// Converts everything `input` holds into `output`, records written whole and
// in input order. A regular file is converted on up to `processors` threads,
// and a pipe or FIFO where the system can tell whether a read would wait on
// all but one of them, left to its writer, when there are more than two;
// anything else (a terminal, a device, a pipe on two processors) streams on
// one. Either way every record converted so far is written before trovek
// waits for input. Honours a stop request at its safe points. Read and write
// failures are thrown as FileError.
ConversionReport convert(BlockReader& input, ByteSink& output, unsigned processors,
                         const MalformedLineHandler& onMalformed);

}  // namespace trovek
