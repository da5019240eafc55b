// Reading a zip archive: its central directory, and each member's bytes as a
// ByteSource, inflated and checked against the member's CRC and size.
//
// Our own small reader (PKWARE's application note): the central directory,
// zip64 included, tells every member's name, sizes, CRC and where its local
// header starts; the local header is read only to find where the data
// begins. The directory's sizes are the ones trusted, so members written with
// data descriptors read the same as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "textio/compressed/inflate.h"
#include "textio/input_file.h"

namespace trovek {

// Where an archive's bytes come from: a file, or memory for tests and the
// fuzzer (tests/support/memory_bytes.h). readAt is safe from several threads
// at once.
class RandomAccessBytes {
public:
    virtual ~RandomAccessBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Up to `capacity` bytes from `offset`; fewer only at the end. Throws
    // FileError on a read error.
    virtual std::size_t readAt(std::uint64_t offset, char* destination, std::size_t capacity) const = 0;
};

class FileBytes final : public RandomAccessBytes {
public:
    // `file` must be a regular file and outlive this.
    explicit FileBytes(InputFile& file);
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, char* destination, std::size_t capacity) const override;

private:
    InputFile& file_;
    std::uint64_t size_;
};

// The compression methods read: a member's bytes as they are, or deflated.
inline constexpr std::uint16_t kStoredMethod = 0;
inline constexpr std::uint16_t kDeflatedMethod = 8;

// One entry of the central directory. Its sizes and offset are what the
// archive claims: ZipMemberSource checks them against the file.
struct ZipMember {
    std::string name;  // UTF-8: as stored with flag bit 11, else from code page 437
    std::uint16_t method = kStoredMethod;  // kStoredMethod, kDeflatedMethod; others are not read
    std::uint16_t flags = 0;   // general purpose bits
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0;
    bool link = false;  // a symbolic link, as Unix zip tools mark one

    bool encrypted() const noexcept { return (flags & 1) != 0; }
    bool folder() const noexcept { return !name.empty() && name.back() == '/'; }
};

// Every member, in the directory's order. Throws FileError naming
// `archiveName`, with what is wrong, when the directory cannot be found or
// read (not a zip archive, cut short, an end record pointing outside the
// file).
std::vector<ZipMember> readZipDirectory(const RandomAccessBytes& archive, const std::string& archiveName);

// Where a member's bytes lie in the archive: its local header, the name and
// extra field after it, and its data, from `begin` up to `end`.
struct ByteSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool operator==(const ByteSpan&) const = default;
};

// The member's span, its local header read for the lengths of its name and
// extra field (which may differ from the directory's). None when no local
// header can be read where the directory says, or its data would end past
// the end of the file: reading the member then tells what is wrong.
std::optional<ByteSpan> memberSpan(const RandomAccessBytes& archive, const ZipMember& member);

// A member's uncompressed bytes. Errors (a bad local header, corrupt data, a
// wrong CRC or size, a member cut short, a failed read of the archive) are
// thrown as FileError naming `memberName` (the caller's "day.zip: 2026/a.1.fec") after every good byte
// before the fault has been handed out. Stored and deflated members only,
// not encrypted (the caller passes the others over). The constructor reads
// nothing: the first readSome reads the local header, so every error comes
// from readSome, and a fault in the archive, once thrown, is thrown again by
// every later call. Memory: a block of 256 KiB and the inflater's state, whatever
// the member's size.
class ZipMemberSource final : public ByteSource {
public:
    // `backEnd` inflates a deflated member and checks the CRC (tests choose each).
    ZipMemberSource(const RandomAccessBytes& archive, const ZipMember& member, std::string memberName,
                    InflateBackEnd backEnd = defaultInflateBackEnd());
    ~ZipMemberSource() override;
    ZipMemberSource(const ZipMemberSource&) = delete;
    ZipMemberSource& operator=(const ZipMemberSource&) = delete;

    std::size_t readSome(char* destination, std::size_t capacity) override;
    bool checkedAtItsEnd() const override { return true; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace trovek
