// Converting a regular file on several threads.
//
// A line end resets every state, so pieces of input cut just after a line end
// convert independently. Each thread in turn takes the next piece under the
// input lock (the block reader hands its storage over rather than copying
// it), converts it into an output buffer of its own, then waits for the
// piece's turn and writes its records in one write: records leave in input
// order and always at a record boundary. Malformed lines are reported in that
// turn too, so their numbers and their order are those of the input.
//
// Once a signal is held, no more input is read: the pieces already read are
// written, and the run ends at a SafePoint, which ends the process.
#pragma once

#include "engine/conversion.h"
#include "textio/input.h"
#include "textio/output.h"

namespace trovek {

// How many processors this process may run on (at least 1).
unsigned usableProcessors() noexcept;

// Converts `input` on `threads` threads (the caller's among them). The first
// failure in input order (a read, write or allocation failure) is rethrown
// once every piece before it has been written. onMalformed is called from
// the thread whose turn it is, never from two at once.
ConversionReport runParallelConversion(BlockReader& input, ByteSink& output, unsigned threads,
                                       const MalformedLineHandler& onMalformed);

}  // namespace trovek
