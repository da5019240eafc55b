// Converting a zip archive: every member whose name ends in .fec (any case)
// into its own CSV file in an output folder, at the member's own path with
// its last extension made .csv, or every member's records onto standard
// output, one member after another in archive order.
#pragma once

#include <string>

#include "textio/input.h"

namespace trovek {

// `archive` is a regular file, already recognised as a zip archive;
// `outputPath` is the output folder (created if missing) or "-". Reports
// every problem itself, naming the archive and the member, and returns the
// exit status: the worst of the members' (1, then 2, then 0).
int convertArchive(InputFile& archive, const std::string& outputPath);

}  // namespace trovek
