#include "textio/file_range.h"

#include <algorithm>
#include <vector>

#include "rules/format.h"

namespace trovek {

std::uint64_t lineStartAtOrAfter(InputFile& file, std::uint64_t offset, std::uint64_t limit) {
    if (offset == 0) return 0;
    // Whether `offset` starts a line depends on the byte before it, and after
    // a CR on the byte after it: the scan starts one byte early.
    std::vector<char> block(64 * 1024);
    std::uint64_t at = offset - 1;  // the file offset of block[0]
    bool afterCr = false;           // the byte before block[0] is a CR
    while (at < limit) {
        const std::size_t count = file.readAt(at, block.data(), block.size());
        if (count == 0) return at;  // the end of the file
        if (afterCr) return block[0] == kLF ? at + 1 : at;
        for (std::size_t i = 0; i < count && at + i < limit; ++i) {
            if (block[i] == kLF) return at + i + 1;
            if (block[i] != kCR) continue;
            if (i + 1 < count) return at + i + (block[i + 1] == kLF ? 2 : 1);
            afterCr = true;
        }
        at += count;
    }
    return limit;
}

FileRange::FileRange(InputFile& file, std::uint64_t from, std::uint64_t to) : file_(file) {
    begin_ = lineStartAtOrAfter(file, from, to);
    // No line starts between the two offsets: all of it belongs to the
    // range that holds the start of the line it is in.
    end_ = begin_ >= to ? begin_ : lineStartAtOrAfter(file, to, UINT64_MAX);
    position_ = begin_;
}

std::size_t FileRange::readSome(char* destination, std::size_t capacity) {
    const std::uint64_t left = end_ - position_;
    if (left == 0) return 0;
    const std::size_t count = file_.readAt(position_, destination, static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity)));
    position_ += count;
    return count;
}

}  // namespace trovek
