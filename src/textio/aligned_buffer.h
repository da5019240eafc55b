// Byte buffers that start on a page boundary. The kernel copies file data to
// and from user memory fastest when both sides share the page cache's
// alignment, so blocks are read into, and written from, such places.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace trovek {

inline constexpr std::size_t kPageAlignment = 4096;

template <class T>
struct PageAlignedAllocator {
    using value_type = T;

    PageAlignedAllocator() = default;
    template <class U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{kPageAlignment}));
    }
    void deallocate(T* pointer, std::size_t) noexcept { ::operator delete(pointer, std::align_val_t{kPageAlignment}); }

    // New bytes are left as they come, not zeroed: every byte is written
    // before it means anything (the padding after a block is read but
    // decides nothing), and a buffer that grows to hold a piece's records
    // would otherwise be zeroed only to be overwritten.
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept { return true; }
};

using AlignedBytes = std::vector<char, PageAlignedAllocator<char>>;

}  // namespace trovek
