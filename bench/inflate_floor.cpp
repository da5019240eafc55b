// The least a converter of gzip input can spend: inflating every member of the
// file, as zcat does, into a buffer that is thrown away.
//
//   inflate_floor FILE
//
// FILE is read in 256 KiB blocks, each one read(2) as the copy floor does, and
// inflated with zlib into one reused 256 KiB buffer. A member's end resets the
// stream for the next one; the file must end where a member does. Status 0, or
// 1 with a message on a read error or damaged or cut-short data.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: inflate_floor FILE\n", stderr);
        return 2;
    }
    name = argv[1];
    const int fd = open(name, O_RDONLY);
    if (fd < 0) fail("cannot open", std::strerror(errno));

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
    close(fd);
    return 0;
}
