// An input file opened for binary reading: a named file, or a descriptor
// already open (standard input).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/byte_source.h"
#include "textio/native_file.h"

namespace trovek {

// Opening throws FileError naming the file, so a missing or unreadable input
// is reported before anything else.
class InputFile final : public ByteSource {
public:
    explicit InputFile(const std::string& path);
    // Takes over a descriptor that is already open (standard input, say);
    // errors name it `name`.
    InputFile(int fd, std::string name);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::size_t readSome(char* destination, std::size_t capacity) override;
    bool isRegularFile() const override;
    bool isPipe() const override;
    bool readyToRead() override;
    bool readyWithin(int milliseconds) override;

    // The first `count` bytes not yet read (fewer at the end of input), read
    // now if need be and handed out again by readSome: a look at what the
    // input is, from a pipe too. Waits only for the bytes it asks for.
    std::string_view lookAhead(std::size_t count);

    // Up to `capacity` bytes from `offset` of a regular file, for readers that
    // seek (an archive's directory and members); 0 at its end. Safe from
    // several threads at once. Not mixed with readSome on one file.
    std::size_t readAt(std::uint64_t offset, char* destination, std::size_t capacity);

    const std::string& name() const noexcept { return name_; }
    std::optional<native::FileId> fileId() const { return native::fileIdOf(fd_); }
    // A regular file's size; none for a pipe, terminal or device.
    std::optional<std::uint64_t> size() const { return native::sizeOf(fd_); }
    // Bytes handed out so far by readSome and readAt, for a progress line on
    // another thread.
    std::uint64_t bytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }

private:
    std::size_t readFromFile(char* destination, std::size_t capacity);

    std::string name_;
    int fd_;
    std::string lookedAhead_;
    std::atomic<std::uint64_t> bytesRead_{0};
    // What the descriptor is does not change while it is open: asked once,
    // not again for every read.
    bool regularFile_;
    bool pipe_;
};

}  // namespace trovek
