#include <zlib.h>

#include <climits>
#include <new>

#include "textio/compressed/inflate_back_ends.h"

namespace trovek {
namespace {

class ZlibInflater final : public Inflater {
public:
    ZlibInflater() {
        // A negative window size: raw deflate, a 32 KiB window.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~ZlibInflater() override { inflateEnd(&stream_); }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    InflateBackEnd backEnd() const noexcept override { return InflateBackEnd::zlib; }

    void reset() override {
        inflateReset(&stream_);
        stream_.avail_in = 0;
    }
    void give(const char* bytes, std::size_t count) noexcept override {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        stream_.avail_in = static_cast<uInt>(count);
    }
    std::size_t inputLeft() const noexcept override { return stream_.avail_in; }

    Result inflate(char* destination, std::size_t capacity) override {
        const auto room = static_cast<uInt>(capacity < UINT_MAX ? capacity : UINT_MAX);
        stream_.next_out = reinterpret_cast<Bytef*>(destination);
        stream_.avail_out = room;
        const int result = ::inflate(&stream_, Z_NO_FLUSH);
        const std::size_t produced = room - stream_.avail_out;
        switch (result) {
        case Z_STREAM_END:
            return {InflateStatus::streamEnd, produced};
        case Z_OK:
        case Z_BUF_ERROR:
            return {produced == 0 && stream_.avail_in == 0 ? InflateStatus::needsInput : InflateStatus::ok, produced};
        case Z_MEM_ERROR:
            return {InflateStatus::memory, produced};
        default:
            return {InflateStatus::corrupt, produced};
        }
    }

    std::uint64_t consumed() const noexcept override { return stream_.total_in; }
    std::string_view surplus() const noexcept override { return {}; }
    const char* fault() const noexcept override { return stream_.msg != nullptr ? stream_.msg : "invalid data"; }

private:
    z_stream stream_{};
};

}  // namespace

std::unique_ptr<Inflater> makeZlibInflater() { return std::make_unique<ZlibInflater>(); }

std::uint32_t zlibCrc32(std::uint32_t crc, const char* bytes, std::size_t count) noexcept {
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), count));
}

}  // namespace trovek
