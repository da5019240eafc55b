#include "textio/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "textio/block_size.h"
#include "textio/file_error.h"

namespace trovek {
namespace {

constexpr std::size_t kBuffersInFlight = 4;
// zlib: a gzip wrapper (16) around a 32 KiB window (15).
constexpr int kGzipWindow = 15 + 16;
// A member's fixed header; a fault within it after the first member means the
// bytes there are not another member at all.
constexpr std::uint64_t kGzipHeaderSize = 10;

// One gzip stream through zlib, member after member, counting the compressed
// bytes it has taken so that a fault can say where it is.
class GzipInflater {
public:
    explicit GzipInflater(std::string name) : name_(std::move(name)) {
        if (inflateInit2(&stream_, kGzipWindow) != Z_OK) throw std::bad_alloc();
    }
    ~GzipInflater() { inflateEnd(&stream_); }
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    bool wantsInput() const noexcept { return stream_.avail_in == 0; }
    void give(const char* bytes, std::size_t count) noexcept {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        stream_.avail_in = static_cast<uInt>(count);
    }

    // Inflates into `destination`; returns the bytes written. Bytes inflated
    // just before a fault are written too, and the fault is then held for
    // throwIfFailed, so the reader gets every good byte first.
    std::size_t inflateInto(char* destination, std::size_t capacity) {
        stream_.next_out = reinterpret_cast<Bytef*>(destination);
        stream_.avail_out = static_cast<uInt>(capacity);
        const uInt offered = stream_.avail_in;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        consumed_ += offered - stream_.avail_in;
        const std::size_t produced = capacity - stream_.avail_out;
        if (result == Z_STREAM_END) {
            // The next member, if any, starts right after this one's trailer.
            inMember_ = false;
            ++members_;
            memberStart_ = consumed_;
            inflateReset(&stream_);
        } else if (result == Z_OK || result == Z_BUF_ERROR) {
            inMember_ = inMember_ || offered != stream_.avail_in || produced != 0;
        } else if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else {
            fault_ = faultNow();
        }
        return produced;
    }

    bool failed() const noexcept { return fault_ != nullptr; }
    void throwIfFailed() const {
        if (fault_) std::rethrow_exception(fault_);
    }

    // The compressed input has ended: whole members only, or it was cut short.
    void finish() const {
        if (inMember_)
            throw FileError(name_, "gzip data cut short after byte " + std::to_string(consumed_) +
                                       ": the file ends inside a member");
    }

private:
    std::exception_ptr faultNow() const {
        const std::string at = " (at byte " + std::to_string(consumed_) + ")";
        const std::string what = stream_.msg != nullptr ? stream_.msg : "invalid data";
        std::string reason;
        if (members_ != 0 && consumedInMember() <= kGzipHeaderSize)
            reason = "bytes after the last gzip member, from byte " + std::to_string(memberStart_) +
                     ", are not a gzip member";
        else if (what == "incorrect data check")
            reason = "gzip member's CRC does not match its data" + at;
        else if (what == "incorrect length check")
            reason = "gzip member's length does not match its data" + at;
        else
            reason = "corrupt gzip data at byte " + std::to_string(consumed_) + " (" + what + ")";
        return std::make_exception_ptr(FileError(name_, reason));
    }
    // zlib counts each member's input from its reset.
    std::uint64_t consumedInMember() const noexcept { return stream_.total_in; }

    std::string name_;
    z_stream stream_{};
    std::uint64_t consumed_ = 0;
    std::uint64_t members_ = 0;
    std::uint64_t memberStart_ = 0;
    bool inMember_ = false;
    std::exception_ptr fault_;
};

}  // namespace

GzipSource::GzipSource(ByteSource& compressed, std::string name, std::size_t bufferSize)
    : compressed_(compressed),
      name_(std::move(name)),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)),
      inflater_([this] { inflateAll(); }) {}

GzipSource::~GzipSource() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    inflater_.join();
}

std::optional<GzipSource::Buffer> GzipSource::emptyBuffer() {
    std::unique_lock<std::mutex> guard(lock_);
    // Never more than kBuffersInFlight buffers: the thread waits for the
    // reader to give one back.
    changed_.wait(guard, [this] { return stopping_ || !spare_.empty() || ready_.size() < kBuffersInFlight; });
    if (stopping_) return std::nullopt;
    Buffer buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
    guard.unlock();
    if (!buffer.bytes) buffer.bytes.reset(new char[bufferSize_]);
    buffer.size = 0;
    return buffer;
}

bool GzipSource::deliver(Buffer buffer) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return false;
        ready_.push_back(std::move(buffer));
    }
    changed_.notify_all();
    return true;
}

void GzipSource::inflateAll() {
    try {
        GzipInflater inflater(name_);
        const std::unique_ptr<char[]> input(new char[kBlockSize]);
        bool inputEnded = false;
        while (!inputEnded) {
            std::optional<Buffer> buffer = emptyBuffer();
            if (!buffer) return;
            while (buffer->size < bufferSize_) {
                const std::size_t produced =
                    inflater.inflateInto(buffer->bytes.get() + buffer->size, bufferSize_ - buffer->size);
                buffer->size += produced;
                if (inflater.failed()) break;
                // zlib may hold inflated bytes back when the buffer fills up:
                // more input only once it has none to give.
                if (produced != 0 || !inflater.wantsInput()) continue;
                const std::size_t count = compressed_.readSome(input.get(), kBlockSize);
                if (count == 0) {
                    inputEnded = true;
                    break;
                }
                inflater.give(input.get(), count);
            }
            // Whatever was inflated before a fault is the reader's first.
            if (buffer->size != 0 && !deliver(std::move(*buffer))) return;
            inflater.throwIfFailed();
            if (inputEnded) inflater.finish();
        }
    } catch (...) {
        const std::lock_guard<std::mutex> guard(lock_);
        fault_ = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

std::size_t GzipSource::readSome(char* destination, std::size_t capacity) {
    if (readFrom_ == reading_.size) {
        std::unique_lock<std::mutex> guard(lock_);
        if (reading_.bytes) spare_.push_back(std::move(reading_));
        changed_.notify_all();
        changed_.wait(guard, [this] { return !ready_.empty() || ended_; });
        if (ready_.empty()) {
            if (fault_) std::rethrow_exception(fault_);
            reading_ = Buffer{};
            readFrom_ = 0;
            return 0;
        }
        reading_ = std::move(ready_.front());
        ready_.pop_front();
        readFrom_ = 0;
    }
    const std::size_t count = std::min(capacity, reading_.size - readFrom_);
    std::memcpy(destination, reading_.bytes.get() + readFrom_, count);
    readFrom_ += count;
    return count;
}

bool GzipSource::readyToRead() {
    if (readFrom_ != reading_.size) return true;
    const std::lock_guard<std::mutex> guard(lock_);
    return !ready_.empty() || ended_;
}

}  // namespace trovek
