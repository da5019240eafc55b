// The one check every output passes before it is opened, created or
// truncated: CSV is never written over an input, whichever argument named
// it, nor over any filing, and never where something else stands.
#pragma once

#include <optional>
#include <string>

#include "textio/native_file.h"

namespace trovek {

// What an output is, which decides what it must not be.
enum class OutputKind {
    file,    // a CSV file, or "-" for standard output
    member,  // an archive member's CSV file inside the output folder
    folder,  // an archive's output folder, or "-" for standard output
};

// Why `path` must not be written, if so, in words that say how to name the
// output instead. `input` is the input's (or the archive's) file id, where it
// has one. A file or member must not be the input itself, by any spelling or
// link (standard output included), nor an existing filing or a link to one:
// a file whose name ends in .fec, .gz or .zip (in any case), or whose first
// bytes are a gzip or zip header. A folder must be a folder if it exists,
// and standard output must not be the archive.
std::optional<std::string> outputRefusal(OutputKind kind, const std::string& path,
                                         const std::optional<native::FileId>& input);

}  // namespace trovek
