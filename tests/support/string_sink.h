// Output collected in memory; `storage`'s capacity is reused, its bytes are
// not kept.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "textio/output.h"

namespace trovek {

class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string storage = {}) : bytes_(std::move(storage)) { bytes_.clear(); }
    void write(std::string_view bytes) override { bytes_.append(bytes); }
    const std::string& bytes() const noexcept { return bytes_; }
    std::string take() noexcept { return std::move(bytes_); }

private:
    std::string bytes_;
};

}  // namespace trovek
