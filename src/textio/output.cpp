#include "textio/output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/file_error.h"
#include "textio/long_lines.h"
#include "textio/native_file.h"
#include "textio/stop_request.h"

namespace trovek {

OutputFile::OutputFile(const std::string& path, bool followLink)
    : name_(path), fd_(native::openForWriting(path, followLink)) {
    if (fd_ < 0) throw FileError(name_, lastSystemError());
    cutBackOnFailure_ = native::isRegularFile(fd_);
    waitsForReader_ = !cutBackOnFailure_;
}

OutputFile::OutputFile(const std::string& path, std::uint64_t offset)
    : name_(path), fd_(native::openForWritingAt(path, offset)) {
    if (fd_ < 0) throw FileError(name_, lastSystemError());
    waitsForReader_ = !native::isRegularFile(fd_);
}

OutputFile::OutputFile(int fd, std::string name)
    : name_(std::move(name)), fd_(fd), waitsForReader_(!native::isRegularFile(fd)) {
    if (const std::optional<std::uint64_t> start = native::writesAtEnd(fd)) {
        cutBackOnFailure_ = true;
        start_ = *start;
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) native::close(fd_);
}

void OutputFile::write(std::string_view bytes) {
    const OutputWait wait(waitsForReader_);
    errno = 0;
    if (!native::writeAll(fd_, bytes.data(), bytes.size())) {
        const std::error_code reason = lastSystemError();
        errno = 0;
        if (cutBackOnFailure_ && !native::truncate(fd_, start_ + bytesWritten_)) {
            // The write's own failure comes first; the user must also hear
            // that the output is not whole records, whatever the status.
            throw FileError(name_, reason,
                            reason.message() +
                                "; the output may end in a torn record: cutting it back to its last whole record "
                                "failed (" + lastSystemError().message() + ")");
        }
        // Interrupted by a stop request: the output is whole, and the
        // process ends as the signal, not as a failed write.
        if (reason == std::errc::interrupted) endIfStopHeld();
        throw FileError(name_, reason);
    }
    bytesWritten_ += bytes.size();
}

void OutputFile::close() {
    errno = 0;
    const int fd = fd_;
    fd_ = -1;
    if (!native::close(fd)) throw FileError(name_, lastSystemError());
}

OutputBuffer::OutputBuffer(ByteSink& sink, AlignedBytes storage) : sink_(sink), storage_(std::move(storage)) {}

void OutputBuffer::grow(std::size_t count) {
    // Only the pending bytes move: a buffer that has just been flushed, as a
    // reused one mostly is, grows without copying what was written out.
    AlignedBytes larger(std::max({2 * storage_.size(), used_ + count, kPageAlignment}));
    if (used_ != 0) std::memcpy(larger.data(), storage_.data(), used_);
    storage_.swap(larger);
}

void OutputBuffer::flush() {
    if (used_ == 0) return;
    sink_.write({storage_.data(), used_});
    used_ = 0;
    // A long line's record: its memory goes with it (textio/long_lines.h).
    if (storage_.size() > kLongLine) storage_ = AlignedBytes();
}

}  // namespace trovek
