// The least a converter of FS-separated records can spend: a copy that turns
// every FS into a comma and does nothing else.
//
//   overlap_copy IN OUT               two threads: one reads 256 KiB blocks and
//                                     substitutes, the other writes them, through
//                                     a ring of 8 blocks, so reading overlaps
//                                     writing
//   overlap_copy --one-thread IN OUT  one thread reads, substitutes and writes
//                                     each block in turn, as dd would
//
// IN may be - for standard input. OUT is created or truncated. Each block is
// one read(2), as dd bs=256K does, so a pipe gives short blocks. Any error ends
// the program with status 1 and a message.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string_view>
#include <thread>

namespace {

constexpr std::size_t BLOCK = 256 * 1024;
constexpr std::size_t RING = 8;
constexpr char FS = '\x1c';

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "overlap_copy: %s %s: %s\n", what, name, std::strerror(errno));
    // _Exit, not exit: the other thread may still be inside a read or write.
    std::_Exit(1);
}

// Fixed 64-byte steps give the vectoriser a loop it takes even at -O2, where
// GCC only vectorises loops that need no scalar tail.
void commas(char* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        char* step = bytes + i;
        for (std::size_t j = 0; j < 64; ++j) step[j] = step[j] == FS ? ',' : step[j];
    }
    for (; i < n; ++i) bytes[i] = bytes[i] == FS ? ',' : bytes[i];
}

std::size_t readBlock(int fd, char* block, const char* name) {
    for (;;) {
        const ssize_t got = read(fd, block, BLOCK);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail("cannot read", name);
    }
}

void writeAll(int fd, const char* bytes, std::size_t n, const char* name) {
    while (n > 0) {
        const ssize_t put = write(fd, bytes, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", name);
        }
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

struct Files {
    int in;
    int out;
    const char* inName;
    const char* outName;
};

void copyOneThread(const Files& files) {
    const auto block = std::make_unique<char[]>(BLOCK);
    while (const std::size_t n = readBlock(files.in, block.get(), files.inName)) {
        commas(block.get(), n);
        writeAll(files.out, block.get(), n, files.outName);
    }
}

// The reader fills the blocks in ring order and the writer empties them in the
// same order; the two semaphores count the blocks each side may take, and their
// release/acquire pairs hand each block's bytes and length across. A block of
// length 0 is the end of the input.
void copyTwoThreads(const Files& files) {
    const auto blocks = std::make_unique<char[]>(RING * BLOCK);
    std::array<std::size_t, RING> lengths{};
    std::counting_semaphore<RING> empty(RING);
    std::counting_semaphore<RING> full(0);

    std::thread writer([&] {
        for (std::size_t slot = 0;; slot = (slot + 1) % RING) {
            full.acquire();
            if (lengths[slot] == 0) return;
            writeAll(files.out, blocks.get() + slot * BLOCK, lengths[slot], files.outName);
            empty.release();
        }
    });
    for (std::size_t slot = 0;; slot = (slot + 1) % RING) {
        empty.acquire();
        char* block = blocks.get() + slot * BLOCK;
        const std::size_t n = readBlock(files.in, block, files.inName);
        commas(block, n);
        lengths[slot] = n;
        full.release();
        if (n == 0) break;
    }
    writer.join();
}

}  // namespace

int main(int argc, char** argv) {
    const bool oneThread = argc == 4 && std::string_view(argv[1]) == "--one-thread";
    if (argc != 3 && !oneThread) {
        std::fputs("usage: overlap_copy [--one-thread] IN OUT\n", stderr);
        return 2;
    }
    Files files{};
    files.inName = argv[argc - 2];
    files.outName = argv[argc - 1];
    files.in = std::string_view(files.inName) == "-" ? STDIN_FILENO : open(files.inName, O_RDONLY);
    if (files.in < 0) fail("cannot open", files.inName);
    files.out = open(files.outName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (files.out < 0) fail("cannot open", files.outName);

    if (oneThread) {
        copyOneThread(files);
    } else {
        copyTwoThreads(files);
    }
    if (close(files.out) != 0) fail("cannot close", files.outName);
    return 0;
}
