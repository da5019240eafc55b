// The command line: one table of trovek's options, and what a command line
// asks for as one `Command`.
//
//   trovek [OPTION=VALUE...] INPUT [OUTPUT]
//   trovek --tables=FOLDER [OPTION=VALUE...] INPUT...
//   trovek --help | -h | --version
//
// --help, -h and --version are options only as the one argument. Every
// other option comes before the first name, as `--name=value` (--raw-bytes
// alone): those for people (--tables, --only, --filing, --raw-bytes) and
// those for programs that drive trovek (a cluster's workers, say), which
// leave the output's bytes as they are and which the manual page lists
// under "FOR PROGRAMS". Every other argument is a name, those that start
// with "--" too: a file named --help is reached as ./--help, one named
// --threads=2 as ./--threads=2. A name after OUTPUT is a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/kind_patterns.h"

namespace trovek {

// One of `count` parts of a zip archive's run into a folder, for programs
// that spread an archive over several processes or machines: every share
// plans the whole run alike (outputs, refusals, clashes), and converts only
// the members dealt to it (driver/job_runner.h); together the shares write
// what one whole run writes. The plan's messages (refused members, and what
// refuses the whole run) are share 0's; a refused run ends every share with
// status 1. A fault reading the archive's directory is reported by each
// share that meets it, since none of them can tell whether the others did.
struct Share {
    std::uint64_t index = 0;  // from 0 to count - 1
    std::uint64_t count = 1;
};

// The lines that start within a byte range of a file (textio/file_range.h).
struct ByteRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// What the options for programs ask for.
struct ProgramOptions {
    unsigned threads = 0;  // at most this many converting threads; 0: every usable processor
    // Converts only the lines of this range of the input, and tells on
    // standard output where it was cut (driver/modes.h).
    std::optional<ByteRange> range;
    // With a range: its records are written into the output from this
    // offset on, the rest of the file left as it is, so that ranges
    // converted at once fill in one file where each belongs.
    std::optional<std::uint64_t> writeAt;
    // With a zip archive into a folder: converts only this share's members.
    std::optional<Share> share;
};

enum class Mode {
    usage,    // no input named: the short usage text, status 255
    help,     // the long usage text
    version,  // the version
    convert,  // INPUT (a file, gzip or zip archive) into OUTPUT
    range,    // a range of a file INPUT into OUTPUT, told on standard output
    tables,   // every INPUT into one table per record kind, in a folder
};

// What --tables asks for.
struct TablesRequest {
    std::string folder;
    std::vector<std::string> inputs;  // "-": standard input, at most once
    std::string standardInputFiling = "-";  // --filing
    bool rawBytes = false;                  // --raw-bytes
};

struct Command {
    Mode mode = Mode::usage;
    std::string input;                  // "-": standard input
    std::optional<std::string> output;  // "-": standard output; none: named after INPUT
    ProgramOptions forPrograms;
    std::optional<KindPatterns> only;  // --only: the kinds kept, in every mode
    std::optional<TablesRequest> tables;
};

// A command line that cannot be taken: "trovek: <argument>: <reason>" and
// the usage status.
struct UsageError {
    std::string argument;
    std::string_view reason;
};

// `args` without the program's name. Throws UsageError.
Command parseCommandLine(std::span<const std::string> args);

// The texts the options for people print, and the one trovek alone prints.
extern const std::string_view kUsageText;
extern const std::string_view kHelpText;
extern const std::string_view kVersionText;

}  // namespace trovek
