// Writing the output: raw bytes, never through a text-mode stream, so a
// record ends in exactly the CR LF the format asks for on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trovek {

// Where output bytes go. write either takes all bytes or throws FileError.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// An output file, created or truncated on opening. close() reports what a
// failed final write-back tells; the destructor closes silently.
class OutputFile final : public ByteSink {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) override;
    void close();

private:
    std::string path_;
    int fd_;
};

// Output collected in memory, for tests.
class StringSink final : public ByteSink {
public:
    void write(std::string_view bytes) override { bytes_.append(bytes); }
    const std::string& bytes() const noexcept { return bytes_; }

private:
    std::string bytes_;
};

// Records collected and handed to a sink in large writes. Bytes reach the sink
// only through flush() and only at record boundaries: a record being built can
// be abandoned with rollBack() without any of it leaving the buffer.
class OutputBuffer {
public:
    static constexpr std::size_t kFlushThreshold = 64 * 1024;

    explicit OutputBuffer(ByteSink& sink);

    void append(std::string_view bytes) { pending_.append(bytes); }
    void append(char byte) { pending_.push_back(byte); }
    // Direct access for code that writes a record in place.
    std::string& pending() noexcept { return pending_; }

    // Marks the start of a record that may still be abandoned.
    void beginRecord() noexcept { recordStart_ = pending_.size(); }
    // Drops everything appended since beginRecord().
    void rollBack() { pending_.resize(recordStart_); }
    // Ends the record with CR LF and writes out when enough is pending.
    void endRecord() {
        pending_.append("\r\n", 2);
        if (pending_.size() >= kFlushThreshold) flush();
    }

    // Writes every complete record to the sink.
    void flush();

private:
    ByteSink& sink_;
    std::string pending_;
    std::size_t recordStart_ = 0;
};

}  // namespace trovek
