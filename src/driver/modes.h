// The modes trovek runs, each in a file of its own: a file (or gzip stream)
// into a CSV file, a range of a file, a zip archive into a folder or onto
// standard output, inputs into tables. Each returns the exit status; what ends the whole run
// early is thrown for main to tell: UsageError, RefusedOutput, FileError,
// std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

#include "driver/command_line.h"
#include "driver/filings.h"

namespace trovek {

// An output refused before it is opened, truncated or written.
struct RefusedOutput {
    std::string file;
    std::string reason;
};

// A plain or gzip input into its CSV file or standard output
// (driver/convert_file.cpp).
int convertFile(const Command& command, NamedInput& input);

// The lines of a range of a plain regular file into an output file, then on
// standard output where the range was cut, how many lines it held (its line
// ends, and a last line without one), whether a 0x1A ended it and how many
// bytes of records it wrote: "range BEGIN END lines COUNT end-of-text yes|no
// bytes COUNT". Its messages number lines from the range's first; whoever
// joins the ranges adds the lines before it (driver/convert_range.cpp).
int convertRange(const Command& command, NamedInput& input);

// A zip archive into its folder, or onto standard output
// (driver/archive.cpp).
int convertArchive(const Command& command, NamedInput& input);

// Every input into one table per record kind, in a folder
// (driver/tables_mode.cpp).
int convertTables(const Command& command);

}  // namespace trovek
