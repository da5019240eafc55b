// The least a converter of gzip input can spend: inflating every member of the
// file, as zcat does, into a buffer that is thrown away.
//
//   inflate_floor [--isal] FILE
//
// FILE is read in 256 KiB blocks, each one read(2) as the copy floor does, and
// inflated with zlib (or, with --isal, ISA-L, where the build has it) into one
// reused 256 KiB buffer, each library reading gzip's header and trailer
// itself. A member's end resets the stream for the next one; the file must
// end where a member does. Status 0, or 1 with a message on a read error or
// damaged or cut-short data.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#ifdef TROVEK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t BLOCK = 256 * 1024;
// 15 is deflate's largest window; adding 16 has zlib read and check gzip's
// header and trailer instead of zlib's.
constexpr int GZIP_WINDOW = 15 + 16;

const char* name = "";

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "inflate_floor: %s: %s: %s\n", name, what, detail);
    std::exit(1);
}

std::size_t readBlock(int fd, unsigned char* block) {
    for (;;) {
        const ssize_t got = read(fd, block, BLOCK);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail("cannot read", std::strerror(errno));
    }
}

void inflateWithZlib(int fd);
#ifdef TROVEK_HAVE_ISAL
void inflateWithIsal(int fd);
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool isal = argc == 3 && std::strcmp(argv[1], "--isal") == 0;
    if (argc != 2 && !isal) {
        std::fputs("usage: inflate_floor [--isal] FILE\n", stderr);
        return 2;
    }
    name = argv[argc - 1];
    const int fd = open(name, O_RDONLY);
    if (fd < 0) fail("cannot open", std::strerror(errno));
    if (!isal) {
        inflateWithZlib(fd);
    } else {
#ifdef TROVEK_HAVE_ISAL
        inflateWithIsal(fd);
#else
        fail("--isal", "this build has no ISA-L");
#endif
    }
    close(fd);
    return 0;
}

namespace {

void inflateWithZlib(int fd) {
    const auto in = std::make_unique<unsigned char[]>(BLOCK);
    const auto out = std::make_unique<unsigned char[]>(BLOCK);
    z_stream stream{};
    if (inflateInit2(&stream, GZIP_WINDOW) != Z_OK) fail("cannot start zlib", stream.msg ? stream.msg : "");

    bool anyMember = false;
    for (;;) {
        if (stream.avail_in == 0) {
            const std::size_t n = readBlock(fd, in.get());
            if (n == 0) break;
            stream.next_in = in.get();
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = out.get();
        stream.avail_out = static_cast<uInt>(BLOCK);
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            anyMember = true;
            if (inflateReset(&stream) != Z_OK) fail("cannot reset zlib", stream.msg ? stream.msg : "");
        } else if (status != Z_OK) {
            fail("damaged data", stream.msg ? stream.msg : zError(status));
        }
    }
    // inflateReset zeroes total_in, so anything consumed since the last
    // member's end is a member that never ended.
    if (stream.total_in != 0 || !anyMember) fail("damaged data", "unexpected end of file");
    inflateEnd(&stream);
}

#ifdef TROVEK_HAVE_ISAL
void inflateWithIsal(int fd) {
    const auto in = std::make_unique<unsigned char[]>(BLOCK);
    const auto out = std::make_unique<unsigned char[]>(BLOCK);
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;

    bool anyMember = false, inMember = false;
    for (;;) {
        if (state->avail_in == 0) {
            const std::size_t n = readBlock(fd, in.get());
            if (n == 0) break;
            state->next_in = in.get();
            state->avail_in = static_cast<std::uint32_t>(n);
        }
        const std::uint32_t offered = state->avail_in;
        state->next_out = out.get();
        state->avail_out = static_cast<std::uint32_t>(BLOCK);
        const int status = isal_inflate(state.get());
        if (status != ISAL_DECOMP_OK) fail("damaged data", "ISA-L found a fault");
        inMember = inMember || state->avail_in != offered;
        if (state->block_state == ISAL_BLOCK_FINISH) {
            // With its gzip trailer checked, ISA-L holds no byte of what
            // follows: the next member starts at next_in, which reset keeps.
            anyMember = true;
            inMember = false;
            isal_inflate_reset(state.get());
        }
    }
    if (inMember || !anyMember) fail("damaged data", "unexpected end of file");
}
#endif

}  // namespace
