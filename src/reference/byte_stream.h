// Single bytes from a BlockReader, with one byte of put-back, as a standard
// stream's buffered single-byte interface gives them.
#pragma once

#include "textio/block_reader.h"

namespace trovek::reference {

// Like a standard stream, it enters a failed state when a take finds the end
// of input, and stays there.
class ByteStream {
public:
    explicit ByteStream(BlockReader& reader) : reader_(reader) {}

    // Takes the next byte into `byte`; at the end of input leaves `byte`
    // alone, sets the failed state and returns false.
    bool take(char& byte);
    // Puts back the byte last taken, so that the next take yields it again.
    void putBack() noexcept { putBack_ = true; }
    bool failed() const noexcept { return failed_; }

private:
    BlockReader& reader_;
    char last_ = 0;
    bool putBack_ = false;
    bool failed_ = false;
};

}  // namespace trovek::reference
