// Writing the output: raw bytes, never through a text-mode stream, so a
// record ends in exactly the CR LF the format asks for on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/format.h"
#include "textio/aligned_buffer.h"

namespace trovek {

// Where output bytes go. write either takes all bytes or throws FileError.
// Every write holds whole records, CR LF included.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// An output file, created or truncated on opening. close() reports what a
// failed final write-back tells; the destructor closes silently.
//
// A write that fails part-way (a full disk, a quota) cuts a regular file
// opened here back to the end of the last whole write before it throws, so
// the file holds whole records only and no loader takes a torn one for
// whole; so is a descriptor taken over (standard output) that is a regular
// file written at its end and not appended to (`trovek x.fec - > file`),
// back to where this output began. Any other descriptor is left as it is:
// a pipe or a device, or a file that other programs write too (`>> file`).
// Should the cut itself fail, the error says the output may end in a torn
// record.
//
// A write to a pipe, terminal or device is an OutputWait: a stop request
// ends the process there rather than wait on a reader that may never read.
// A write a stop request interrupts ends the process as that signal, after
// the same cut back.
class OutputFile final : public ByteSink {
public:
    // Unless `followLink`, a symbolic link at `path` is refused, not
    // written through (native::openForWriting).
    explicit OutputFile(const std::string& path, bool followLink = true);
    // Writes into the file at `path` from `offset` on, leaving every other
    // byte as it is: one part of a file that other writers fill in too,
    // which a failed write therefore does not cut back.
    OutputFile(const std::string& path, std::uint64_t offset);
    // Takes over a descriptor that is already open (standard output, say);
    // errors name it `name`.
    OutputFile(int fd, std::string name);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) override;
    void close();

private:
    std::string name_;
    int fd_;
    bool cutBackOnFailure_ = false;
    bool waitsForReader_ = false;
    std::uint64_t start_ = 0;  // where this output's bytes begin in the file
    std::uint64_t bytesWritten_ = 0;
};

// Records collected and handed to a sink in large writes, always at a record
// boundary: flush() is called only between records. Nothing is written but by
// flush(): the loops choose where a write ends (before a read, in a piece's
// turn), so that a block's or a piece's records leave in one write.
class OutputBuffer {
public:
    // `storage`, if given, is a buffer to collect in before any new one is
    // allocated (see takeStorage).
    explicit OutputBuffer(ByteSink& sink, AlignedBytes storage = {});

    void append(std::string_view bytes) {
        if (bytes.empty()) return;  // both pointers may be null then, which memcpy does not allow
        std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
        commit(bytes.size());
    }
    void append(char byte) {
        *reserve(1) = byte;
        commit(1);
    }

    // Room for at least `count` more bytes, to be written in place and then
    // kept with commit(). Bytes written past what is committed are ignored.
    char* reserve(std::size_t count) {
        if (storage_.size() - used_ < count) grow(count);
        return storage_.data() + used_;
    }
    void commit(std::size_t count) noexcept { used_ += count; }

    // Ends the record with CR LF.
    void endRecord() { append(kRecordEnd); }

    // Writes every pending byte to the sink. A buffer grown past kLongLine
    // (textio/long_lines.h) for a long record is then freed.
    void flush();

    // The buffer, for the next OutputBuffer; call after flush(), as what is
    // pending goes with it unwritten.
    AlignedBytes takeStorage() noexcept {
        used_ = 0;
        return std::move(storage_);
    }

private:
    void grow(std::size_t count);

    ByteSink& sink_;
    AlignedBytes storage_;
    std::size_t used_ = 0;
};

}  // namespace trovek
