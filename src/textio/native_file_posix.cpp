// The file calls on POSIX systems.
#include "textio/native_file.h"

#include <cerrno>
#include <cstddef>

#include "textio/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovek::native {

std::filesystem::path pathOf(const std::string& name) { return std::filesystem::path(name); }

std::vector<FolderEntry> listFolder(const std::string& folder, std::error_code& error) {
    std::vector<FolderEntry> entries;
    std::filesystem::directory_iterator at(folder, error);
    for (; !error && at != std::filesystem::directory_iterator(); at.increment(error)) {
        std::error_code ignored;
        entries.push_back({at->path().filename().string(), at->is_directory(ignored), at->is_regular_file(ignored)});
    }
    if (error) entries.clear();
    return entries;
}

int openForReading(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int openForWriting(const std::string& name, bool followLink) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW), 0666);
}

int openForWritingAt(const std::string& name, std::uint64_t offset) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

long readSome(int fd, char* destination, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::read(fd, destination, capacity);
        if (count >= 0 || errno != EINTR) return static_cast<long>(count);
    }
}

long readAt(int fd, std::uint64_t offset, char* destination, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::pread(fd, destination, capacity, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR) return static_cast<long>(count);
    }
}

std::optional<std::uint64_t> sizeOf(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count != 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR && !stopRequested()) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close(int fd) { return ::close(fd) == 0; }

bool truncate(int fd, std::uint64_t size) {
    for (;;) {
        if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool isLink(const std::string& name) {
    struct stat status;
    return ::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::optional<std::uint64_t> writesAtEnd(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return std::nullopt;
    const std::optional<std::uint64_t> size = sizeOf(fd);
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (!size || position < 0 || static_cast<std::uint64_t>(position) != *size) return std::nullopt;
    return *size;
}

bool isRegularFile(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool isPollablePipe(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

void widenPipe([[maybe_unused]] int fd, [[maybe_unused]] std::size_t bytes) {
#ifdef F_SETPIPE_SZ
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#endif
}

bool readableNow(int fd) {
    pollfd request{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&request, 1, 0);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;  // let the read itself report the error
    }
}

bool readableWithin(int fd, int milliseconds) {
    pollfd request{fd, POLLIN, 0};
    const int ready = ::poll(&request, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    return errno != EINTR;  // a signal: not yet; an error: let the read report it
}

namespace {
std::optional<FileId> fileIdOf(const struct stat& status) {
    if (S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode)) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
}
}  // namespace

std::optional<FileId> fileIdOf(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? fileIdOf(status) : std::nullopt;
}

std::optional<FileId> fileIdOf(const std::string& name) {
    struct stat status;
    return ::stat(name.c_str(), &status) == 0 ? fileIdOf(status) : std::nullopt;
}

}  // namespace trovek::native
