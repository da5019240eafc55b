// A gzip file's bytes, inflated on a thread of its own while the caller
// converts what came before (on one thread or several, as for a pipe): a .gz
// converts in about the time the inflater (textio/compressed/inflate.h)
// alone needs to inflate it.
//
// Every member of a multi-member file is read in turn as one stream, as zcat
// does. Corrupt data, a wrong CRC or length, a file cut short, and bytes
// after the last member that do not start another member are thrown as
// FileError naming the file and the compressed byte where it went wrong, but
// only after every byte inflated before the fault has been handed out: the
// caller converts what was intact.
//
// From a pipe, bytes are handed over as they come: whatever is inflated
// when the next read would wait for the pipe's writer goes to the reader
// first, so that its records are written before the wait, as a plain pipe's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "textio/byte_source.h"
#include "textio/compressed/inflate.h"

namespace trovek {

class GzipSource final : public ByteSource {
public:
    // Large enough that handing a buffer over costs nothing beside inflating
    // it; with a few in flight, memory stays a few MiB.
    static constexpr std::size_t kBufferSize = 1 << 20;

    // `compressed` is read only by the inflating thread from here on, and
    // must outlive this. Errors name the file `name`. Bytes are inflated
    // `bufferSize` at a time by `backEnd` (tests choose small buffers, and
    // each back end).
    GzipSource(ByteSource& compressed, std::string name, std::size_t bufferSize = kBufferSize,
               InflateBackEnd backEnd = defaultInflateBackEnd());
    // Stops the inflating thread, wherever it is: in a wait for a pipe's
    // bytes too, within a few milliseconds.
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::size_t readSome(char* destination, std::size_t capacity) override;
    // To its reader, a pipe whose writer is the inflating thread: bytes come
    // as it inflates them, and readyToRead tells whether some have.
    bool isPipe() const override { return true; }
    bool isInflated() const override { return true; }
    // Whether readSome would return without waiting for the inflater or the input.
    bool readyToRead() override;
    bool checkedAtItsEnd() const override { return true; }

private:
    // Inflated bytes on their way from the inflating thread to the reader.
    struct Buffer {
        std::unique_ptr<char[]> bytes;  // bufferSize_ bytes, not set to anything
        std::size_t size = 0;
    };

    void inflateAll();
    // Hands a filled buffer to the reader; false once the reader has gone.
    bool deliver(Buffer buffer);
    // A buffer to fill, once one may be; none once the reader has gone.
    std::optional<Buffer> emptyBuffer();
    // Waits until the compressed input (a pipe) has bytes or its end; false
    // once the reader has gone. Never in a read that only the pipe's writer
    // could end: a run that stops (a failed write, an error) ends at once.
    bool waitForInput();

    ByteSource& compressed_;
    std::string name_;
    InflateBackEnd backEnd_;
    std::size_t bufferSize_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Buffer> ready_;   // inflated, not yet read
    std::vector<Buffer> spare_;  // read, to be filled again
    bool ended_ = false;         // the inflating thread is done: no more buffers
    bool stopping_ = false;      // the reader has gone
    std::exception_ptr fault_;   // what ended it early, told after the last buffer

    Buffer reading_;             // the buffer readSome hands out, owned by the reader
    std::size_t readFrom_ = 0;

    std::thread inflater_;
};

}  // namespace trovek
