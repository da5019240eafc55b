#include "textio/file_error.h"

#include <cerrno>

namespace trovek {

FileError::FileError(std::string file, std::error_code reason)
    : std::runtime_error(file + ": " + reason.message()), file_(std::move(file)), reason_(reason) {}

FileError::FileError(std::string file, std::string reason)
    : std::runtime_error(std::string(file).append(": ").append(reason)),
      file_(std::move(file)),
      reason_(std::make_error_code(std::errc::illegal_byte_sequence)),
      text_(std::move(reason)) {}

FileError::FileError(std::string file, std::error_code reason, std::string text)
    : std::runtime_error(std::string(file).append(": ").append(text)),
      file_(std::move(file)),
      reason_(reason),
      text_(std::move(text)) {}

std::error_code lastSystemError() {
    // A C library call may fail without setting errno (a short fwrite on some
    // platforms); report an I/O error rather than "Success".
    const int code = errno != 0 ? errno : EIO;
    return {code, std::generic_category()};
}

}  // namespace trovek
