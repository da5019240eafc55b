// A range of a regular file: the lines that start within a byte range of
// it, for a program that converts one large file in ranges on several
// machines at once.
//
// A line starts at offset 0, just after an LF, and just after a CR that no LF
// follows (a CR LF pair is one line end, never cut), and the file's end counts
// as one. The range from `from` to `to` runs from the first line start at or
// after `from` to the first at or after `to`: ranges that meet (A to B, B to
// C) meet at the same cut, so each line of the file falls in exactly one of
// them, whole. The end-of-text rule applies inside the range as it reads
// (textio/block_reader.h); a 0x1A before the range is not looked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/input_file.h"

namespace trovek {

class FileRange final : public ByteSource {
public:
    // `file` is a regular file, read only through readAt. Finds both cuts
    // now: a line longer than the range is read up to `to` and no further,
    // and past `to` only when a line starts before it, so pieces cut from
    // one long line read it about once between them, not once each.
    FileRange(InputFile& file, std::uint64_t from, std::uint64_t to);

    std::size_t readSome(char* destination, std::size_t capacity) override;
    bool isRegularFile() const override { return true; }

    // The cuts: the range read is [begin, end), empty when they are equal.
    std::uint64_t begin() const noexcept { return begin_; }
    std::uint64_t end() const noexcept { return end_; }

private:
    InputFile& file_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t position_ = 0;
};

// The first line start at or after `offset` (at most the file's size), or
// `limit` if none comes before it.
std::uint64_t lineStartAtOrAfter(InputFile& file, std::uint64_t offset, std::uint64_t limit);

}  // namespace trovek
