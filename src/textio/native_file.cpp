#include "textio/native_file.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trovek::native {

#ifdef _WIN32

namespace {
// _read and _write take an unsigned count; stay well inside it.
constexpr std::size_t kMaxTransfer = 1u << 30;
}  // namespace

std::filesystem::path pathOf(const std::string& name) {
    // The char8_t string tells path that the bytes are UTF-8; plain char would be decoded in the
    // ANSI code page.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

int openForReading(const std::string& name) { return _wopen(pathOf(name).c_str(), _O_RDONLY | _O_BINARY); }

int openForWriting(const std::string& name) {
    // Without _S_IWRITE a newly created file would be read-only once closed.
    return _wopen(pathOf(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

long readSome(int fd, char* destination, std::size_t capacity) {
    return _read(fd, destination, static_cast<unsigned>(std::min(capacity, kMaxTransfer)));
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count != 0) {
        const int written = _write(fd, bytes, static_cast<unsigned>(std::min(count, kMaxTransfer)));
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close(int fd) { return _close(fd) == 0; }

bool isRegularFile(int fd) {
    struct _stat64 status;
    return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

#else

std::filesystem::path pathOf(const std::string& name) { return std::filesystem::path(name); }

int openForReading(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int openForWriting(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

long readSome(int fd, char* destination, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::read(fd, destination, capacity);
        // An interrupted read has taken no bytes, so the same call can be repeated. Unlike
        // writeAll, this loop does not look for a stop request.
        if (count >= 0 || errno != EINTR) return static_cast<long>(count);
    }
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count != 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Called once even if interrupted: Linux has already released the descriptor, and a second close
// could hit one another thread just opened.
bool close(int fd) { return ::close(fd) == 0; }

bool isRegularFile(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

#endif

}  // namespace trovek::native
