// A failed operation on a named file: what reaches the user as "<file>: <reason>".
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace trovek {

class FileError : public std::runtime_error {
public:
    FileError(std::string file, std::error_code reason);
    // A fault in the file's contents (corrupt compressed data, a damaged
    // archive), told in words: `reason` is what the user reads.
    FileError(std::string file, std::string reason);
    // A system error told with more words than its own (what it left
    // behind, say); reason() stays the system's.
    FileError(std::string file, std::error_code reason, std::string text);

    const std::string& file() const noexcept { return file_; }
    const std::error_code& reason() const noexcept { return reason_; }
    // What went wrong, as the user reads it after the file's name.
    std::string message() const { return text_.empty() ? reason_.message() : text_; }

private:
    std::string file_;
    std::error_code reason_;
    std::string text_;
};

// The error the last failed C library call left in errno.
std::error_code lastSystemError();

}  // namespace trovek
