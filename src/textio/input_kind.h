// What an input holds, told by its first bytes and never by its name, so
// that a renamed file and a pipe (`curl ... | trovek -`) are read alike.
#pragma once

#include "textio/input_file.h"

namespace trovek {

enum class InputKind {
    plain,  // FS-separated records, converted byte for byte
    gzip,   // one or more gzip members (textio/gzip_source.h)
    zip,    // a zip archive (textio/zip_archive.h)
};

// Looks at no more bytes than it needs to tell (four at most, one for most
// plain inputs), and leaves them to be read again.
InputKind recogniseInput(InputFile& input);

}  // namespace trovek
