#include "support/memory_source.h"

#include <algorithm>
#include <cstring>

namespace trovek {

MemorySource::MemorySource(std::string_view bytes, std::size_t readSize)
    : rest_(bytes), readSize_(std::max<std::size_t>(readSize, 1)) {}

std::size_t MemorySource::readSome(char* destination, std::size_t capacity) {
    const std::size_t count = std::min(std::min(capacity, readSize_), rest_.size());
    if (count == 0) return 0;  // rest_ may hold a null pointer, which memcpy does not allow
    std::memcpy(destination, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
}

}  // namespace trovek
