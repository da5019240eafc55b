// Memory for the buffers blocks are read into and records written from.
//
// A run touches a megabyte or two of fresh buffer memory, and the kernel
// faults it in a 4 KiB page at a time; on a virtual machine a fault costs
// 10-20 us, a few percent of converting a file. Buffers of a block's size
// therefore come from regions of 2 MiB that the kernel may back with one huge
// page each (one fault, where transparent huge pages are enabled at least for
// memory that asks for them), and a buffer given back is taken again by the
// next request of its size. Other sizes, other systems and builds checked by
// AddressSanitizer (whose guards around each allocation a region would hide)
// take memory from operator new.
#pragma once

#include <cstddef>

namespace trovek {

inline constexpr std::size_t kPageAlignment = 4096;

// At least `size` bytes (size > 0), starting on a page boundary; throws
// std::bad_alloc. Thread-safe.
char* takeBuffer(std::size_t size);

// Gives back what takeBuffer(size) returned, with the same size.
void giveBackBuffer(char* bytes, std::size_t size) noexcept;

}  // namespace trovek
