// Input held in memory, handed out in reads of at most `readSize` bytes so
// that tests can cut lines at every possible place.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/byte_source.h"

namespace trovek {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t readSize = static_cast<std::size_t>(-1));
    std::size_t readSome(char* destination, std::size_t capacity) override;

private:
    std::string_view rest_;
    std::size_t readSize_;
};

}  // namespace trovek
