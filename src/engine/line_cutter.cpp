#include "engine/line_cutter.h"

#include <cstring>
#include <string_view>

#include "rules/format.h"

namespace trovek {
namespace {

// memchr looks for one byte at a time: the line ends are LF and CR.
static_assert(holdsForExactly(isLineEnd, {kLF, kCR}), "look for every line end below");

// Just past the last CR or LF of block[from, size), or 0 when there is none.
// A forward byte search first, so that a long line costs two fast scans per
// block rather than a walk back over all of it.
std::size_t endOfLastLine(std::string_view block, std::size_t from) noexcept {
    const std::string_view fresh = block.substr(from);
    if (fresh.empty() || (!std::memchr(fresh.data(), kLF, fresh.size()) && !std::memchr(fresh.data(), kCR, fresh.size())))
        return 0;
    std::size_t end = block.size();
    while (!isLineEnd(block[end - 1])) --end;
    return end;
}

}  // namespace

void LineCutter::skipPairedLineFeed(BlockReader& input) noexcept {
    const std::string_view block = input.available();
    if (!lfMayFollow_ || block.empty()) return;
    if (block.front() == kLF) input.consume(1);
    lfMayFollow_ = false;
}

std::size_t LineCutter::wholeLines(BlockReader& input) noexcept {
    skipPairedLineFeed(input);
    const std::string_view block = input.available();
    const std::size_t cut = endOfLastLine(block, searched_ < block.size() ? searched_ : block.size());
    if (cut == 0) {
        searched_ = block.size();
        return 0;
    }
    lfMayFollow_ = cut == block.size() && block[cut - 1] == kCR;
    // The bytes after the cut, the start of the next piece, hold no line end.
    searched_ = block.size() - cut;
    return cut;
}

}  // namespace trovek
