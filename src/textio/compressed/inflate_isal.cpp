#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <climits>
#include <cstring>

#include "textio/compressed/inflate_back_ends.h"

namespace trovek {
namespace {

class IsalInflater final : public Inflater {
public:
    IsalInflater() { reset(); }

    InflateBackEnd backEnd() const noexcept override { return InflateBackEnd::isal; }

    void reset() override {
        // Raw deflate, a 32 KiB window; the readers check the CRC themselves.
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_DEFLATE;
        taken_ = 0;
        surplusSize_ = 0;
        draining_ = false;
    }
    void give(const char* bytes, std::size_t count) noexcept override {
        state_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes));
        state_.avail_in = static_cast<std::uint32_t>(count);
    }
    std::size_t inputLeft() const noexcept override { return state_.avail_in; }

    Result inflate(char* destination, std::size_t capacity) override {
        if (draining_) return drain(destination, capacity);
        const auto room = static_cast<std::uint32_t>(capacity < UINT32_MAX ? capacity : UINT32_MAX);
        state_.next_out = reinterpret_cast<std::uint8_t*>(destination);
        state_.avail_out = room;
        const std::uint32_t offered = state_.avail_in;
        result_ = isal_inflate(&state_);
        // On a fault in a block header read across two inputs, ISA-L may
        // leave more input than it was given: the stream is over, and so is
        // its input.
        if (result_ < 0 && state_.avail_in > offered) state_.avail_in = 0;
        taken_ += offered - state_.avail_in;
        const std::size_t produced = room - state_.avail_out;
        if (result_ < 0) {
            // Bytes inflated into ISA-L's own buffer before the fault did not
            // all fit: they go out first, as zlib's would.
            draining_ = state_.tmp_out_processed < state_.tmp_out_valid;
            return {draining_ ? InflateStatus::ok : InflateStatus::corrupt, produced};
        }
        if (state_.block_state == ISAL_BLOCK_FINISH) {
            keepSurplus();
            return {InflateStatus::streamEnd, produced};
        }
        return {produced == 0 && state_.avail_in == 0 ? InflateStatus::needsInput : InflateStatus::ok, produced};
    }

    // ISA-L takes input eight bytes at a time: whole bytes still in its bit
    // buffer are not used yet. At a stream's end it hands them back itself.
    std::uint64_t consumed() const noexcept override {
        const std::uint64_t buffered = state_.read_in_length > 0 ? static_cast<std::uint64_t>(state_.read_in_length) / 8 : 0;
        return taken_ - (buffered < taken_ ? buffered : taken_);
    }
    std::string_view surplus() const noexcept override { return {surplus_, surplusSize_}; }
    const char* fault() const noexcept override {
        switch (result_) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid literal/length or distance code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        default:
            return "invalid data";
        }
    }

private:
    Result drain(char* destination, std::size_t capacity) noexcept {
        const auto left = static_cast<std::size_t>(state_.tmp_out_valid - state_.tmp_out_processed);
        const std::size_t count = left < capacity ? left : capacity;
        std::memcpy(destination, state_.tmp_out_buffer + state_.tmp_out_processed, count);
        state_.tmp_out_processed += static_cast<std::int32_t>(count);
        draining_ = count < left;
        return {draining_ ? InflateStatus::ok : InflateStatus::corrupt, count};
    }

    // The whole bytes left in the bit buffer at the stream's end: above the
    // rest of the last byte's bits, the first of them lowest.
    void keepSurplus() noexcept {
        const int bits = state_.read_in_length > 0 ? state_.read_in_length : 0;
        std::uint64_t bytes = bits % 8 == 0 ? state_.read_in : state_.read_in >> (bits % 8);
        surplusSize_ = static_cast<std::size_t>(bits / 8);
        for (std::size_t i = 0; i < surplusSize_; ++i, bytes >>= 8) surplus_[i] = static_cast<char>(bytes & 0xff);
    }

    inflate_state state_{};
    std::uint64_t taken_ = 0;  // bytes ISA-L has taken from what was given, this stream
    int result_ = ISAL_DECOMP_OK;
    bool draining_ = false;  // a fault is found, the bytes before it not all out
    char surplus_[8] = {};
    std::size_t surplusSize_ = 0;
};

}  // namespace

std::unique_ptr<Inflater> makeIsalInflater() { return std::make_unique<IsalInflater>(); }

std::uint32_t isalCrc32(std::uint32_t crc, const char* bytes, std::size_t count) noexcept {
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes), count);
}

}  // namespace trovek
