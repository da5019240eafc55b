// An archive held in memory, for tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/zip_archive.h"

namespace trovek {

class MemoryBytes final : public RandomAccessBytes {
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, char* destination, std::size_t capacity) const override;

private:
    std::string_view bytes_;
};

}  // namespace trovek
