// Reading the input a block at a time, with the input's end-of-text rule
// applied.
//
// The end-of-text rule: the first byte 0x1A (Ctrl-Z) ends the input. That byte
// and everything after it never reach a reader, on every platform. No other
// byte is translated. A source checked at its end (a gzip stream, a zip
// member) is still read to its end after the 0x1A, its bytes dropped, so that
// a damaged CRC, length or trailer is thrown as it is without one.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/aligned_buffer.h"
#include "textio/block_size.h"
#include "textio/byte_source.h"
#include "textio/long_lines.h"

namespace trovek {

// The block: input bytes that are read but not yet consumed. refill() reads
// more behind them, keeping them; the block grows only when a single line
// outgrows it. It is always followed by kPadding readable bytes of no
// meaning, so a scan may load whole vectors past its end.
//
// A block grows past kLongLine only with the long-line permit
// (textio/long_lines.h), which refill() waits for. The reader gives it back,
// its block back to a block's size, at the first refill() after the line is
// consumed (the caller has converted the line and written its record out by
// then), or when its storage is taken or it ends.
class BlockReader {
public:
    static constexpr std::size_t kPadding = 64;

    // `storage`, if given, is a buffer to read into before any new one is
    // allocated: a caller that reads many small inputs in turn hands each
    // reader the last one's (see takeStorage).
    explicit BlockReader(ByteSource& source, std::size_t blockSize = kBlockSize, AlignedBytes storage = {});
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Before it waits for the long-line permit, the reader waits for `turn`,
    // which must outlive it.
    void waitForLongLinesWith(LongLineTurn& turn) noexcept { turn_ = &turn; }

    std::string_view available() const noexcept {
        return {buffer_.data() + begin_, end_ - begin_};
    }
    void consume(std::size_t count) noexcept { begin_ += count; }

    // Reads more input after available(). Returns false, adding nothing, at
    // the end of input (which the end-of-text byte may have brought early).
    // The rest of a source checked at its end is read at the call after the
    // end-of-text byte, once the bytes before it are taken: that call (which
    // may add nothing, and then returns true) is the one that throws its
    // fault, and one that waits for a pipe's writer.
    bool refill();

    // Whether the end-of-text byte ended the input, rather than its end.
    bool sawEndOfText() const noexcept { return sawEndOfText_; }

    std::size_t blockSize() const noexcept { return blockSize_; }
    bool readsRegularFile() const { return source_.isRegularFile(); }
    bool readsPipe() const { return source_.isPipe(); }
    bool readsInflated() const { return source_.isInflated(); }
    // Whether refill() would return without waiting for the input's writer:
    // the rest of a pipe's bytes read after a 0x1A may wait.
    bool readyToRefill() { return ended_ ? !checkPending_ || !source_.isPipe() : source_.readyToRead(); }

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

    // The reader's buffer, for the next reader (none after a long line);
    // this one is then empty and reads nothing more.
    AlignedBytes takeStorage() noexcept;

private:
    // Room for a block behind the bytes not yet consumed.
    void makeRoom();
    // Reads the source to its end after the end-of-text byte, dropping what it reads.
    void readRestForItsCheck();
    // The permit, for a block of `size` bytes.
    void startLongLine();
    // The permit given back, the block no larger than a block again.
    void endLongLine();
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
    bool checkPending_ = false;  // the rest of a source checked at its end is still to be read
    LongLineTurn* turn_ = nullptr;
    bool holdsLongLine_ = false;
};

}  // namespace trovek
