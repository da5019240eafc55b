// The input named on the command line, as the filings it holds: a .fec
// file, a gzip stream of one, or the members of a zip archive. What an input
// holds is told by its first bytes (textio/input_kind.h), here once, never
// by its name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "textio/byte_source.h"
#include "textio/input_file.h"
#include "textio/input_kind.h"
#include "textio/zip_archive.h"

namespace trovek {

// One filing: what messages call it, its size where known, and its bytes.
struct Filing {
    std::string label;                  // "x.fec", "standard input", "day.zip: 2026/a.fec"
    std::optional<std::uint64_t> size;  // its bytes before conversion: a file's or a member's size
    // Opens its bytes. Nothing is read or inflated before: an output is
    // refused or accepted first.
    std::function<std::unique_ptr<ByteSource>()> open;
};

// Another source's bytes, read through it: a filing's source that its
// holder keeps.
class BorrowedSource final : public ByteSource {
public:
    explicit BorrowedSource(ByteSource& source) : source_(source) {}
    std::size_t readSome(char* destination, std::size_t capacity) override {
        return source_.readSome(destination, capacity);
    }
    bool isRegularFile() const override { return source_.isRegularFile(); }
    bool isPipe() const override { return source_.isPipe(); }
    bool isInflated() const override { return source_.isInflated(); }
    bool readyToRead() override { return source_.readyToRead(); }
    bool checkedAtItsEnd() const override { return source_.checkedAtItsEnd(); }

private:
    ByteSource& source_;
};

// Another source's bytes, counted as they are read, for a progress line.
class CountingSource final : public ByteSource {
public:
    CountingSource(ByteSource& source, std::atomic<std::uint64_t>& count) : source_(source), count_(count) {}
    std::size_t readSome(char* destination, std::size_t capacity) override {
        const std::size_t read = source_.readSome(destination, capacity);
        count_.fetch_add(read, std::memory_order_relaxed);
        return read;
    }
    bool isRegularFile() const override { return source_.isRegularFile(); }
    bool isPipe() const override { return source_.isPipe(); }
    bool isInflated() const override { return source_.isInflated(); }
    bool readyToRead() override { return source_.readyToRead(); }
    bool checkedAtItsEnd() const override { return source_.checkedAtItsEnd(); }

private:
    ByteSource& source_;
    std::atomic<std::uint64_t>& count_;
};

class NamedInput {
public:
    // Opens `path` ("-": standard input) and looks at its first bytes, which
    // is also the first read: an input that opens but cannot be read (a
    // directory, say) throws FileError before any output is touched.
    explicit NamedInput(const std::string& path);

    InputFile& file() noexcept { return file_; }
    InputKind kind() const noexcept { return kind_; }

    // A plain or gzip input as one filing.
    Filing whole();

    // A zip archive's members, in the directory's order, read from a regular
    // file at the first call. Throws FileError naming the archive when its
    // directory cannot be read.
    const std::vector<ZipMember>& members();
    // Member `index` as a filing.
    Filing member(std::size_t index);
    // Where member `index`'s bytes lie in the archive, if its local header
    // can be read.
    std::optional<ByteSpan> memberSpan(std::size_t index);
    // "day.zip: 2026/a.1.fec": each name quoted apart, as a message quotes
    // a file's.
    std::string memberLabel(std::size_t index) const;

private:
    InputFile file_;
    InputKind kind_;
    std::optional<FileBytes> bytes_;
    std::vector<ZipMember> members_;
};

}  // namespace trovek
