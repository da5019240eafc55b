// Reading the input: whole blocks from a file or from memory, with the input's
// end-of-text rule applied.
//
// The end-of-text rule: the first byte 0x1A (Ctrl-Z) ends the input. That byte
// and everything after it never reach a reader, on every platform. No other
// byte is translated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/format.h"
#include "textio/aligned_buffer.h"
#include "textio/native_file.h"

namespace trovek {

// Where input bytes come from. readSome returns 0 only at the end of input and
// throws FileError on a read error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t readSome(char* destination, std::size_t capacity) = 0;
    // A regular file can be read ahead freely; a pipe, FIFO, terminal or
    // device delivers input as it comes, and so does memory here.
    virtual bool isRegularFile() const { return false; }
    // A pipe or FIFO that can tell whether a read would wait (readyToRead).
    virtual bool isPipe() const { return false; }
    // Whether readSome would return without waiting for its writer.
    virtual bool readyToRead() { return true; }
};

// An input file opened for binary reading. Opening throws FileError naming the
// file, so a missing or unreadable input is reported before anything else.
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

// Input held in memory, handed out in reads of at most `readSize` bytes so that
// tests can cut lines at every possible place.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t readSize = static_cast<std::size_t>(-1));
    std::size_t readSome(char* destination, std::size_t capacity) override;

private:
    std::string_view rest_;
    std::size_t readSize_;
};

// The block: input bytes that are read but not yet consumed. refill() reads
// more behind them, keeping them; the block grows only when a single line
// outgrows it. It is always followed by kPadding readable bytes of no
// meaning, so a scan may load whole vectors past its end.
class BlockReader {
public:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    static constexpr std::size_t kPadding = 64;

    // `storage`, if given, is a buffer to read into before any new one is
    // allocated: a caller that reads many small inputs in turn hands each
    // reader the last one's (see takeStorage).
    explicit BlockReader(ByteSource& source, std::size_t blockSize = kBlockSize, AlignedBytes storage = {});

    std::string_view available() const noexcept {
        return {buffer_.data() + begin_, end_ - begin_};
    }
    void consume(std::size_t count) noexcept { begin_ += count; }

    // Reads more input after available(). Returns false, adding nothing, at
    // the end of input (which the end-of-text byte may have brought early).
    bool refill();

    // Whether the end-of-text byte ended the input, rather than its end.
    bool sawEndOfText() const noexcept { return sawEndOfText_; }

    std::size_t blockSize() const noexcept { return blockSize_; }
    bool readsRegularFile() const { return source_.isRegularFile(); }
    bool readsPipe() const { return source_.isPipe(); }
    // Whether refill() would return without waiting for the input's writer.
    bool readyToRefill() { return ended_ || source_.readyToRead(); }

    // Moves the first `count` available bytes out without copying them: the
    // storage that holds them is swapped into `storage` (which should be a
    // buffer its holder is done with) and the returned view points into it,
    // followed by kPadding readable bytes. The reader goes on in the other
    // storage with the bytes after them.
    std::string_view handOver(std::size_t count, AlignedBytes& storage);

    // Goes on in `storage`, a buffer its holder is done with, moving the
    // available bytes into it when they are few (a part of a line); the
    // reader's own buffer takes its place. A thread that reads its pieces
    // this way reads into memory that it touched last, which is still in
    // its own processor's cache, not another's.
    void readInto(AlignedBytes& storage);

    // The reader's buffer, for the next reader; this one is then empty and
    // reads nothing more.
    AlignedBytes takeStorage() noexcept;

private:
    // Room for a block behind the bytes not yet consumed.
    void makeRoom();
    // Copies the bytes from `from` on into `storage`, ending them where a
    // block read behind them starts on a page, and swaps it in.
    void moveInto(AlignedBytes& storage, std::size_t from);

    ByteSource& source_;
    std::size_t blockSize_;
    AlignedBytes buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool sawEndOfText_ = false;
};

}  // namespace trovek
