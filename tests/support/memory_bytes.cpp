#include "support/memory_bytes.h"

#include <algorithm>
#include <cstring>

namespace trovek {

std::size_t MemoryBytes::readAt(std::uint64_t offset, char* destination, std::size_t capacity) const {
    if (offset >= bytes_.size()) return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, bytes_.size() - offset));
    std::memcpy(destination, bytes_.data() + offset, count);
    return count;
}

}  // namespace trovek
