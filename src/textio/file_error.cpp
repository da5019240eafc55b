#include "textio/file_error.h"

#include <cerrno>

namespace trovek {

FileError::FileError(std::string file, std::error_code reason)
    : std::runtime_error(file + ": " + reason.message()), file_(std::move(file)), reason_(reason) {}

std::error_code lastSystemError() {
    // A C library call may fail without setting errno (a short fwrite on some
    // platforms); report an I/O error rather than "Success".
    const int code = errno != 0 ? errno : EIO;
    return {code, std::generic_category()};
}

}  // namespace trovek
