// Raw deflate streams, inflated by one of two libraries behind one small
// interface: ISA-L, the fast one, where the build has it, and zlib, which is
// always linked: it is the fallback a build may choose instead, and the
// oracle the tests hold ISA-L to (the same bytes and the same fault on any
// input). The gzip and zip readers frame the streams themselves and check
// their CRCs with the same back end's crc32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace trovek {

enum class InflateBackEnd { zlib, isal };

// What one call of Inflater::inflate ended on.
enum class InflateStatus {
    ok,          // went on; call again (the output filled up, or input is left)
    streamEnd,   // the stream's last block is done; bytes taken past it are in surplus()
    needsInput,  // nothing more to do until more input comes: every byte given is taken
    corrupt,     // the data is not deflate: fault() says what, consumed() where
    memory,      // the library could not allocate its state
};

class Inflater {
public:
    virtual ~Inflater() = default;
    virtual InflateBackEnd backEnd() const noexcept = 0;

    // Starts a new stream; input not yet taken is dropped.
    virtual void reset() = 0;
    // The next compressed bytes. They must stay in place until taken
    // (inputLeft() is 0) or given again; giving the bytes inputLeft() counts
    // again, where they are, goes on where the stream was.
    virtual void give(const char* bytes, std::size_t count) noexcept = 0;
    virtual std::size_t inputLeft() const noexcept = 0;

    struct Result {
        InflateStatus status;
        std::size_t produced;  // bytes written, before the fault too
    };
    // Inflates into `destination`, at most `capacity` bytes (at least 1).
    virtual Result inflate(char* destination, std::size_t capacity) = 0;

    // The compressed bytes this stream has used since reset: after
    // streamEnd, exactly its length; after corrupt, up to where the fault
    // was found.
    virtual std::uint64_t consumed() const noexcept = 0;
    // After streamEnd: the bytes after the stream that were taken with it, to
    // be read before inputLeft()'s (none from zlib; ISA-L takes up to 8
    // bytes ahead).
    virtual std::string_view surplus() const noexcept = 0;
    // After corrupt: a short lower-case phrase naming the fault.
    virtual const char* fault() const noexcept = 0;
};

// The back end this build inflates with: ISA-L unless built with zlib.
InflateBackEnd defaultInflateBackEnd() noexcept;
// Those this build has: zlib always, ISA-L where it was built with it.
std::span<const InflateBackEnd> inflateBackEnds() noexcept;
const char* inflateBackEndName(InflateBackEnd backEnd) noexcept;

// The CRC-32 of gzip and zip, `crc` carried on over `bytes`, as `backEnd`
// computes it (the same number, at its own speed).
std::uint32_t crc32(InflateBackEnd backEnd, std::uint32_t crc, const char* bytes, std::size_t count) noexcept;

// Throws std::bad_alloc without memory, std::invalid_argument for a back
// end this build lacks.
std::unique_ptr<Inflater> makeInflater(InflateBackEnd backEnd = defaultInflateBackEnd());

}  // namespace trovek
