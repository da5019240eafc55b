// Byte buffers that start on a page boundary. The kernel copies file data to
// and from user memory fastest when both sides share the page cache's
// alignment, so blocks are read into, and written from, such places.
#pragma once

#include <cstddef>
#include <new>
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

    template <class U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept { return true; }
};

using AlignedBytes = std::vector<char, PageAlignedAllocator<char>>;

}  // namespace trovek
