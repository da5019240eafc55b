// Reading records one line at a time, byte by byte, with quote normalisation:
// the reference the engine's line handling is tested against.
//
// LF, CR LF and a lone CR end a line and are never part of it. While a line
// is read, the quote machine (rules/quote_machine.h) turns every double quote
// that neither opens nor closes a comma-separated quoted field into an
// apostrophe.
#pragma once

#include <string>
#include <string_view>

#include "reference/byte_stream.h"

namespace trovek::reference {

// Reads one line into `line`, normalising its quotes byte by byte as it goes.
// Returns false, leaving `line` alone, when the input had already failed or
// was at its end; a line cut short by the end of input is still delivered.
bool readRecordLine(std::string& line, ByteStream& input);

// The same normalisation for a line already in memory (line end removed):
// `normalised` receives exactly what readRecordLine delivers for that line.
void normaliseQuotes(std::string_view line, std::string& normalised);

}  // namespace trovek::reference
