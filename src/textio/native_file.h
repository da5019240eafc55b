// The operating system's own file calls, the one place that differs between
// Windows and POSIX. They return as soon as some bytes have moved (a read
// from a pipe does not wait for a whole block) and report failure in errno.
//
// File names are byte strings: UTF-8 on Windows, where they are opened through
// the wide-character API so that every name opens, whatever the ANSI code
// page; as given elsewhere.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace trovek::native {

std::filesystem::path pathOf(const std::string& name);

// A file descriptor, or -1 with errno set. Both open in binary mode.
int openForReading(const std::string& name);
int openForWriting(const std::string& name);  // created or truncated

// Bytes read, 0 at the end of input, -1 on error. Retries when interrupted.
long readSome(int fd, char* destination, std::size_t capacity);
// Writes every byte; false on error.
bool writeAll(int fd, const char* bytes, std::size_t count);
bool close(int fd);
// Whether fd is a regular file (not a pipe, FIFO, terminal or device).
bool isRegularFile(int fd);

}  // namespace trovek::native
