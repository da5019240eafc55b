// What every conversion of a file tells its caller, whichever loop ran it.
//
// A line whose quoted field is followed by text other than FS is malformed:
// it writes no record and is reported by its number, lines counted from 1,
// each line end (LF, CR LF or a lone CR) ending one.
#pragma once

#include <cstdint>
#include <functional>

namespace trovek {

struct ConversionReport {
    std::uint64_t lines = 0;         // lines read, each line end counting one
    std::uint64_t skippedLines = 0;  // malformed lines left out of the output
};

// Called with the 1-based number of each malformed line, in input order.
using MalformedLineHandler = std::function<void(std::uint64_t lineNumber)>;

}  // namespace trovek
