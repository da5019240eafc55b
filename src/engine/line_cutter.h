// Cutting the input into pieces that end just after a line end. A line end
// resets every state of the conversion, so pieces convert independently: the
// streaming loop and the parallel loop both cut the block with this.
#pragma once

#include <cstddef>

#include "textio/block_reader.h"

namespace trovek {

class LineCutter {
public:
    // How many of the block's bytes (input.available()) form whole lines, up
    // to and including the last line end; 0 when the block holds none. A CR
    // that ended the last piece may be the first half of a CR LF pair: an LF
    // that opens the block then ends no line of its own and is consumed here
    // first. Bytes already known to hold no line end are not searched again,
    // so a line longer than a block costs linear time. The caller takes
    // exactly the bytes counted (consume or handOver) before it asks again.
    std::size_t wholeLines(BlockReader& input) noexcept;

private:
    void skipPairedLineFeed(BlockReader& input) noexcept;

    std::size_t searched_ = 0;   // leading bytes of the block known to hold no line end
    bool lfMayFollow_ = false;   // the last piece ended in a CR
};

}  // namespace trovek
