#include "textio/gzip_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "textio/block_size.h"
#include "textio/compressed/inflate.h"
#include "textio/file_error.h"

namespace trovek {
namespace {

constexpr std::size_t kBuffersInFlight = 4;
// How long the inflating thread waits for a pipe's bytes before it looks
// whether its reader has gone: the longest a run's end waits for it.
constexpr int kPipeWaitMilliseconds = 20;

// A member (RFC 1952): a header of at least 10 bytes, ID1 ID2 (0x1F 0x8B),
// the method (8, deflate), flags, the time (4), extra flags and the system;
// then, as the flags say, an extra field (a 2-byte length and as many
// bytes), a name and a comment (each ended by a zero byte) and the header's
// CRC (2 bytes: the low half of the CRC-32 of the header before it). Then raw
// deflate data, and a trailer of the data's CRC-32 and its length modulo
// 2^32 (4 bytes each, little-endian).
constexpr unsigned char kId1 = 0x1f, kId2 = 0x8b, kDeflate = 8;
constexpr unsigned char kHeaderCrcFlag = 2, kExtraFlag = 4, kNameFlag = 8, kCommentFlag = 16;
constexpr unsigned char kReservedFlags = 0xe0;
// A member's fixed header; a fault within it after the first member means the
// bytes there are not another member at all.
constexpr std::uint64_t kGzipHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

std::uint32_t le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// One gzip stream, member after member: the header and trailer read here,
// the deflate data in between by the inflater, and the compressed bytes
// counted so that a fault can say where it is. Faults in the header and
// trailer and a file cut short are told as zlib's own gzip reading tells
// them (its reasons, its byte counts), whichever back end inflates; corrupt
// deflate data gives the back end's reason. Bytes after the last member that
// do not start another (one is enough) are trailing junk: every byte before
// them was whole.
class GzipInflater {
public:
    GzipInflater(std::string name, InflateBackEnd backEnd)
        : name_(std::move(name)), backEnd_(backEnd), inflater_(makeInflater(backEnd)) {}

    bool wantsInput() const noexcept { return left_ == 0 && carried_.empty(); }
    void give(const char* bytes, std::size_t count) noexcept {
        next_ = bytes;
        left_ = count;
    }

    // Inflates into `destination`; returns the bytes written. Bytes inflated
    // just before a fault are written too, and the fault is then held for
    // throwIfFailed, so the reader gets every good byte first.
    std::size_t inflateInto(char* destination, std::size_t capacity) {
        while (!wantsInput() && !fault_ && part_ != Part::data) {
            if (part_ == Part::header)
                readHeaderByte();
            else
                readTrailerByte();
        }
        if (fault_ || part_ != Part::data) return 0;
        inflater_->give(next_, left_);
        const Inflater::Result result = inflater_->inflate(destination, capacity);
        const std::size_t taken = left_ - inflater_->inputLeft();
        next_ += taken;
        left_ -= taken;
        consumed_ += taken;
        crc_ = crc32(backEnd_, crc_, destination, result.produced);
        length_ += result.produced;
        switch (result.status) {
        case InflateStatus::streamEnd:
            part_ = Part::trailer;
            trailerSize_ = 0;
            // Bytes the inflater took past the data are the trailer's first.
            consumed_ = dataStart_ + inflater_->consumed();
            carried_ = {carry_.data(), inflater_->surplus().copy(carry_.data(), carry_.size())};
            break;
        case InflateStatus::memory:
            throw std::bad_alloc();
        case InflateStatus::corrupt:
            // Bytes ISA-L took ahead of where it found the fault are not counted.
            fail("corrupt gzip data at byte " + std::to_string(dataStart_ + inflater_->consumed()) + " (" +
                 inflater_->fault() + ")");
            break;
        case InflateStatus::ok:
        case InflateStatus::needsInput:
            break;
        }
        return result.produced;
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
    enum class Part { header, data, trailer };
    // Where the header is: the fixed part, then each optional field.
    enum class Field { fixed, extraLength, extra, name, comment, headerCrc };

    // The next byte after the data: from the carried ones first.
    unsigned char take() noexcept {
        const char* from = next_;
        if (!carried_.empty()) {
            from = carried_.data();
            carried_.remove_prefix(1);
        } else {
            ++next_;
            --left_;
        }
        const auto byte = static_cast<unsigned char>(*from);
        ++consumed_;
        inMember_ = true;
        return byte;
    }

    void readHeaderByte() {
        const unsigned char byte = take();
        const std::uint64_t at = consumed_ - memberStart_;  // the header's bytes so far
        if (field_ != Field::headerCrc) {
            const char copy = static_cast<char>(byte);
            headerCrc_ = crc32(backEnd_, headerCrc_, &copy, 1);
        }
        switch (field_) {
        case Field::fixed:
            fixed_[at - 1] = byte;
            // Byte by byte: one junk byte after the last member is junk, not a member cut short.
            if (at == 1 && fixed_[0] != kId1) return failInHeader("incorrect header check");
            if (at == 2 && fixed_[1] != kId2) return failInHeader("incorrect header check");
            if (at == 4 && fixed_[2] != kDeflate) return failInHeader("unknown compression method");
            if (at == 4 && (fixed_[3] & kReservedFlags) != 0) return failInHeader("unknown header flags set");
            if (at == kGzipHeaderSize) nextField();
            return;
        case Field::extraLength:
            // Little-endian: the low byte first.
            fieldLength_ = fieldLeft_ == 2 ? byte : fieldLength_ | std::size_t{byte} << 8;
            if (--fieldLeft_ == 0) {
                fieldLeft_ = fieldLength_;
                field_ = Field::extra;
                if (fieldLeft_ == 0) nextField();
            }
            return;
        case Field::extra:
            if (--fieldLeft_ == 0) nextField();
            return;
        case Field::name:
        case Field::comment:
            if (byte == 0) nextField();
            return;
        case Field::headerCrc:
            fieldLength_ = fieldLeft_ == 2 ? byte : fieldLength_ | std::size_t{byte} << 8;
            if (--fieldLeft_ == 0) {
                if (fieldLength_ != (headerCrc_ & 0xffff)) return failInHeader("header crc mismatch");
                startData();
            }
            return;
        }
    }

    // From the field just read (or the fixed part) to the next one the flags
    // call for, in their order, or to the data.
    void nextField() {
        const unsigned char flags = fixed_[3];
        if (field_ == Field::fixed && (flags & kExtraFlag) != 0) {
            field_ = Field::extraLength;
            fieldLeft_ = 2;
        } else if (field_ < Field::name && (flags & kNameFlag) != 0) {
            field_ = Field::name;
        } else if (field_ < Field::comment && (flags & kCommentFlag) != 0) {
            field_ = Field::comment;
        } else if (field_ < Field::headerCrc && (flags & kHeaderCrcFlag) != 0) {
            field_ = Field::headerCrc;
            fieldLeft_ = 2;
        } else {
            startData();
        }
    }

    void startData() {
        part_ = Part::data;
        dataStart_ = consumed_;
        inflater_->reset();
    }

    void readTrailerByte() {
        trailer_[trailerSize_++] = take();
        const std::string at = " (at byte " + std::to_string(consumed_) + ")";
        if (trailerSize_ == 4 && le32(trailer_.data()) != crc_)
            return fail("gzip member's CRC does not match its data" + at);
        if (trailerSize_ < kTrailerSize) return;
        if (le32(trailer_.data() + 4) != static_cast<std::uint32_t>(length_))
            return fail("gzip member's length does not match its data" + at);
        // The next member, if any, starts right after this one's trailer.
        inMember_ = false;
        ++members_;
        memberStart_ = consumed_;
        part_ = Part::header;
        field_ = Field::fixed;
        headerCrc_ = crc_ = 0;
        length_ = 0;
    }

    void failInHeader(const char* what) {
        if (members_ != 0 && consumed_ - memberStart_ <= kGzipHeaderSize)
            return fail("trailing junk after the last gzip member, from byte " + std::to_string(memberStart_) +
                        " (every member before it is whole)");
        fail("corrupt gzip data at byte " + std::to_string(consumed_) + " (" + what + ")");
    }
    void fail(const std::string& reason) { fault_ = std::make_exception_ptr(FileError(name_, reason)); }

    std::string name_;
    InflateBackEnd backEnd_;
    std::unique_ptr<Inflater> inflater_;
    const char* next_ = nullptr;  // input given, not yet read
    std::size_t left_ = 0;
    std::array<char, 8> carry_{};  // the inflater's surplus
    std::string_view carried_;     // what of it is not yet read
    std::uint64_t consumed_ = 0;     // the file's bytes read
    std::uint64_t members_ = 0;      // members read whole
    std::uint64_t memberStart_ = 0;  // where the current member starts
    std::uint64_t dataStart_ = 0;    // where its deflate data starts
    bool inMember_ = false;          // some of a member has been read, not all
    Part part_ = Part::header;
    Field field_ = Field::fixed;
    std::array<unsigned char, kGzipHeaderSize> fixed_{};
    std::size_t fieldLeft_ = 0, fieldLength_ = 0;
    std::uint32_t headerCrc_ = 0;
    std::array<unsigned char, kTrailerSize> trailer_{};
    std::size_t trailerSize_ = 0;
    std::uint32_t crc_ = 0;    // the member's data so far
    std::uint64_t length_ = 0;
    std::exception_ptr fault_;
};

}  // namespace

GzipSource::GzipSource(ByteSource& compressed, std::string name, std::size_t bufferSize, InflateBackEnd backEnd)
    : compressed_(compressed),
      name_(std::move(name)),
      backEnd_(backEnd),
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

bool GzipSource::waitForInput() {
    while (!compressed_.readyWithin(kPipeWaitMilliseconds)) {
        const std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return false;
    }
    return true;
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
        GzipInflater inflater(name_, backEnd_);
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
                // The inflater may hold inflated bytes back when the buffer fills up:
                // more input only once it has none to give.
                if (produced != 0 || !inflater.wantsInput()) continue;
                if (compressed_.isPipe() && !compressed_.readyToRead()) {
                    // The read would wait for the pipe's writer: what is
                    // inflated goes to the reader first, as a pipe's bytes
                    // do, and the wait ends when the reader goes.
                    if (buffer->size != 0) break;
                    if (!waitForInput()) return;
                }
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
