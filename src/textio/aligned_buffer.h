// Byte buffers that start on a page boundary. The kernel copies file data to
// and from user memory fastest when both sides share the page cache's
// alignment, so blocks are read into, and written from, such places.
#pragma once

#include <cstddef>
#include <utility>

#include "textio/buffer_pool.h"

namespace trovek {

// A buffer of a fixed number of bytes, left as they come, not zeroed: every
// byte is written before it means anything (the padding after a block is
// read but decides nothing), and a buffer made to hold a piece's records
// would otherwise be zeroed only to be overwritten. A buffer grows by being
// replaced with a larger one, into which its holder copies what it keeps.
class AlignedBytes {
public:
    AlignedBytes() noexcept = default;
    explicit AlignedBytes(std::size_t size) : bytes_(takeBuffer(size)), size_(size) {}
    ~AlignedBytes() {
        if (bytes_ != nullptr) giveBackBuffer(bytes_, size_);
    }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    // A buffer moved from is empty.
    AlignedBytes(AlignedBytes&& other) noexcept { swap(other); }
    AlignedBytes& operator=(AlignedBytes&& other) noexcept {
        AlignedBytes(std::move(other)).swap(*this);
        return *this;
    }

    char* data() noexcept { return bytes_; }
    const char* data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

    void swap(AlignedBytes& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace trovek
