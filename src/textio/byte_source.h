// Where input bytes come from: a file, a part of one, an inflated stream, a
// zip member. The converters read every one alike.
#pragma once

#include <cstddef>

namespace trovek {

// readSome returns 0 only at the end of input and throws FileError on a read
// error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t readSome(char* destination, std::size_t capacity) = 0;
    // A regular file can be read ahead freely; a pipe, FIFO, terminal or
    // device delivers input as it comes, and so does memory here.
    virtual bool isRegularFile() const { return false; }
    // Input written as it comes by a writer that runs beside its reader, and
    // that can tell whether a read would wait (readyToRead): a pipe or FIFO,
    // or the bytes an inflating thread hands over.
    virtual bool isPipe() const { return false; }
    // A pipe whose writer is an inflater: it delivers no faster than one
    // thread inflates, whatever the reader's threads.
    virtual bool isInflated() const { return false; }
    // Whether readSome would return without waiting for its writer.
    virtual bool readyToRead() { return true; }
    // As readyToRead, waiting up to `milliseconds` for it (a pipe), so that
    // a thread that waits for input can look at other things meanwhile.
    virtual bool readyWithin(int /*milliseconds*/) { return readyToRead(); }
    // Bytes checked only once the last is read (a gzip or zip member's CRC
    // and length): a reader that stops early, at a 0x1A, still reads them
    // to their end, so that damage anywhere is told.
    virtual bool checkedAtItsEnd() const { return false; }
};

}  // namespace trovek
