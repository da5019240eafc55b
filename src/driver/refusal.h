// The one check every output passes before it is opened, created or
// truncated: CSV is never written over an input, whichever argument named
// it, and never where something else stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textio/native_file.h"

namespace trovek {

// What an output is, which decides what it must not be.
enum class OutputKind {
    file,    // a CSV file, or "-" for standard output
    member,  // an archive member's CSV file inside the output folder
    folder,  // an archive's output folder, or "-" for standard output
};

// Why `path` must not be written, if so. `input` is the input's (or the
// archive's) file id, where it has one. A file or member must not be the
// input itself, by any spelling or link (standard output included), nor an
// existing .fec file or a link to one; a folder must be a folder if it
// exists, and standard output must not be the archive.
std::optional<std::string_view> outputRefusal(OutputKind kind, const std::string& path,
                                              const std::optional<native::FileId>& input);

}  // namespace trovek
