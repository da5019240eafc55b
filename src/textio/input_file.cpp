#include "textio/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/block_size.h"
#include "textio/file_error.h"
#include "textio/native_file.h"

namespace trovek {

InputFile::InputFile(const std::string& path) : name_(path), fd_(native::openForReading(path)) {
    if (fd_ < 0) throw FileError(name_, lastSystemError());
    regularFile_ = native::isRegularFile(fd_);
    pipe_ = native::isPollablePipe(fd_);
    if (pipe_) native::widenPipe(fd_, kBlockSize);
}

InputFile::InputFile(int fd, std::string name)
    : name_(std::move(name)), fd_(fd), regularFile_(native::isRegularFile(fd)), pipe_(native::isPollablePipe(fd)) {
    if (pipe_) native::widenPipe(fd_, kBlockSize);
}

InputFile::~InputFile() { native::close(fd_); }

std::size_t InputFile::readFromFile(char* destination, std::size_t capacity) {
    errno = 0;
    const long count = native::readSome(fd_, destination, capacity);
    if (count < 0) throw FileError(name_, lastSystemError());
    bytesRead_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    return static_cast<std::size_t>(count);
}

std::size_t InputFile::readSome(char* destination, std::size_t capacity) {
    if (lookedAhead_.empty() || capacity == 0) return readFromFile(destination, capacity);
    const std::size_t given = std::min(capacity, lookedAhead_.size());
    std::memcpy(destination, lookedAhead_.data(), given);
    lookedAhead_.erase(0, given);
    // A file's next reads stay whole blocks at block offsets, which the
    // kernel copies fastest: the rest of this one is read now.
    if (regularFile_ && lookedAhead_.empty() && given < capacity)
        return given + readFromFile(destination + given, capacity - given);
    return given;
}

std::string_view InputFile::lookAhead(std::size_t count) {
    while (lookedAhead_.size() < count) {
        char bytes[64];
        const std::size_t got = readFromFile(bytes, std::min(sizeof bytes, count - lookedAhead_.size()));
        if (got == 0) break;
        lookedAhead_.append(bytes, got);
    }
    return std::string_view(lookedAhead_).substr(0, count);
}

std::size_t InputFile::readAt(std::uint64_t offset, char* destination, std::size_t capacity) {
    errno = 0;
    const long count = native::readAt(fd_, offset, destination, capacity);
    if (count < 0) throw FileError(name_, lastSystemError());
    bytesRead_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    return static_cast<std::size_t>(count);
}

bool InputFile::isRegularFile() const { return regularFile_; }

bool InputFile::isPipe() const { return pipe_; }

// Only a pipe's writer can keep a read waiting; a file's read returns at once,
// and so does one that hands out bytes looked at already.
bool InputFile::readyToRead() { return !pipe_ || !lookedAhead_.empty() || native::readableNow(fd_); }

bool InputFile::readyWithin(int milliseconds) {
    return !pipe_ || !lookedAhead_.empty() || native::readableWithin(fd_, milliseconds);
}

}  // namespace trovek
