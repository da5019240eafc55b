// The operating system's own file calls, the one place that differs between
// Windows and POSIX: native_file_windows.cpp and native_file_posix.cpp, of
// which the build compiles its platform's. They return as soon as some bytes
// have moved (a read from a pipe does not wait for a whole block) and report
// failure in errno.
//
// File names are byte strings: UTF-8 on Windows, where they are opened through
// the wide-character API so that every name opens, whatever the ANSI code
// page; as given elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace trovek::native {

std::filesystem::path pathOf(const std::string& name);

// Standard input and output. On Windows the program switches both to binary
// mode before it reads or writes them.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// A file descriptor, or -1 with errno set. Both open in binary mode.
int openForReading(const std::string& name);
// Created or truncated. Unless `followLink`, a symbolic link of that name
// is not followed: the open fails with ELOOP (on Windows, where trovek makes
// no links, it is followed).
int openForWriting(const std::string& name, bool followLink = true);
// Created if missing, never truncated, and positioned at `offset`, for a
// writer that fills in one part of a file that others write too.
int openForWritingAt(const std::string& name, std::uint64_t offset);

// Bytes read, 0 at the end of input, -1 on error. Retries when interrupted.
long readSome(int fd, char* destination, std::size_t capacity);
// Up to `capacity` bytes from `offset` of a regular file: 0 at its end, -1
// on error. Safe to call from several threads on one descriptor at once; on
// Windows it moves the file's position, so a descriptor read this way is not
// also read in turn.
long readAt(int fd, std::uint64_t offset, char* destination, std::size_t capacity);
// The size of a regular file, or none.
std::optional<std::uint64_t> sizeOf(int fd);
// Writes every byte; false on error. errno is EPIPE on every platform when
// the reader of a pipe has gone. An interrupted write is retried, unless a
// stop is requested (textio/stop_request.h): false then, with errno EINTR.
bool writeAll(int fd, const char* bytes, std::size_t count);
bool close(int fd);
// Cuts a file opened for writing to its first `size` bytes; false on error.
bool truncate(int fd, std::uint64_t size);
// Whether `name` is itself a link: a symbolic link on POSIX, any reparse
// point on Windows (a symbolic link or a junction). False when nothing has
// that name.
bool isLink(const std::string& name);

// Where writes to fd begin, if fd is a regular file whose end they extend
// and which no other writer shares through appending: positioned at its
// end, and not opened to append (`> file`, not `>> file`, on POSIX; Windows
// has no appending descriptor a shell hands over). None otherwise: a pipe
// or device, a file written in its middle, or appended to.
std::optional<std::uint64_t> writesAtEnd(int fd);
// Whether fd is a regular file (not a pipe, FIFO, terminal or device).
bool isRegularFile(int fd);
// Whether fd is a pipe or FIFO that readableNow can ask (POSIX only).
bool isPollablePipe(int fd);
// Whether a read from fd would return without waiting: bytes are ready, or
// the end of input, or an error.
bool readableNow(int fd);
// As readableNow, waiting up to `milliseconds` for it; false too when a
// signal ended the wait. At once on Windows, whose pipes cannot be asked.
bool readableWithin(int fd, int milliseconds);

// Asks for a pipe's buffer to hold a whole block, where the system allows it
// (Linux), so that the writer runs ahead by more than 64 KiB; on failure the
// pipe stays as it was.
void widenPipe(int fd, std::size_t bytes);

// What tells one file from another: two names or descriptors of the same file,
// by any spelling or link, have equal ids. A file has one, and on POSIX so has
// a pipe, since writing the one being read feeds on itself. A terminal,
// console or socket has none: reading one while writing it is what it is for.
struct FileId {
    // 0 where the system cannot tell the volume (wine, for the standard
    // streams it hands over from Unix); the index alone decides then.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t indexHigh = 0;  // Windows file ids can be 128 bits long
    bool operator==(const FileId& other) const noexcept {
        return index == other.index && indexHigh == other.indexHigh &&
               (volume == other.volume || volume == 0 || other.volume == 0);
    }
};
std::optional<FileId> fileIdOf(int fd);
std::optional<FileId> fileIdOf(const std::string& name);  // none when nothing has that name

// A folder's entries, in the order the system lists them, without . and ..:
// each name (UTF-8 on Windows), and whether it is a folder or a regular
// file, links followed (a dangling link is neither). On failure, none and
// the system's error in `error`. On Windows the C library lists no folder
// whose path is longer than a short path may be; this does.
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isRegularFile = false;
};
std::vector<FolderEntry> listFolder(const std::string& folder, std::error_code& error);

}  // namespace trovek::native
