#include "textio/buffer_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TROVEK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TROVEK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__linux__) && !defined(TROVEK_ADDRESS_SANITIZER)
#define TROVEK_BUFFER_POOL 1
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#endif

namespace trovek {
namespace {

char* fromOperatorNew(std::size_t size) {
    return static_cast<char*>(::operator new(size, std::align_val_t{kPageAlignment}));
}

void toOperatorDelete(char* bytes) noexcept { ::operator delete(bytes, std::align_val_t{kPageAlignment}); }

#ifdef TROVEK_BUFFER_POOL

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Sizes are rounded up to a step, so that buffers of nearly the same size (a
// block and the few bytes of a line kept before it) are taken again.
constexpr std::size_t kStep = 64 * 1024;
// From 64 KiB to 1 MiB: a block of 256 KiB and the records of one, which is
// what the loops hold per thread, with room for a few lines more.
constexpr std::size_t kPooledFrom = kStep;
constexpr std::size_t kPooledUpTo = 16 * kStep;
// At most this many regions (8 MiB): enough for the buffers of eight threads;
// beyond them buffers come from operator new, so that memory stays bounded
// whatever the sizes asked for.
constexpr std::size_t kMaxRegions = 4;

bool pooled(std::size_t size) { return size >= kPooledFrom && size <= kPooledUpTo; }

std::size_t stepsOf(std::size_t size) { return (size + kStep - 1) / kStep; }

class Pool {
public:
    // Null when the pool has no room left.
    char* take(std::size_t size) {
        const std::size_t steps = stepsOf(size);
        const std::lock_guard lock(mutex_);
        if (char* given = free_[steps - 1]) {
            free_[steps - 1] = nextFree(given);
            return given;
        }
        const std::size_t bytes = steps * kStep;
        if (left_ < bytes && !openRegion()) return nullptr;
        char* taken = next_;
        next_ += bytes;
        left_ -= bytes;
        return taken;
    }

    // Whether `bytes` came from the pool; if so, it is taken again by the
    // next request of its size. The free list is kept inside the buffers.
    bool giveBack(char* bytes, std::size_t size) noexcept {
        const std::lock_guard lock(mutex_);
        if (!owns(bytes)) return false;
        char*& head = free_[stepsOf(size) - 1];
        std::memcpy(bytes, &head, sizeof head);
        head = bytes;
        return true;
    }

private:
    static char* nextFree(const char* given) noexcept {
        char* next;
        std::memcpy(&next, given, sizeof next);
        return next;
    }

    bool owns(const char* bytes) const noexcept {
        for (std::size_t i = 0; i < regions_; ++i) {
            const auto at = reinterpret_cast<std::uintptr_t>(bytes), start = reinterpret_cast<std::uintptr_t>(region_[i]);
            if (at - start < kHugePage) return true;
        }
        return false;
    }

    // Maps a region of one huge page on a huge page's boundary (twice that
    // mapped, the ends given back), and asks for it to be backed by one.
    bool openRegion() noexcept {
        if (regions_ == kMaxRegions) return false;
        void* mapped = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return false;
        char* const raw = static_cast<char*>(mapped);
        const std::size_t head = (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
        char* const region = raw + head;
        if (head != 0) munmap(raw, head);
        munmap(region + kHugePage, kHugePage - head);
        // Only a hint: without transparent huge pages the region is faulted
        // in page by page, as any other memory.
        madvise(region, kHugePage, MADV_HUGEPAGE);
        region_[regions_++] = region;
        next_ = region;
        left_ = kHugePage;
        return true;
    }

    std::mutex mutex_;
    std::array<char*, kPooledUpTo / kStep> free_{};  // by size in steps, less one
    std::array<char*, kMaxRegions> region_{};
    std::size_t regions_ = 0;
    char* next_ = nullptr;  // the newest region's unused rest
    std::size_t left_ = 0;
};

// Never destroyed: buffers may be given back while static objects are torn down.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

#endif

}  // namespace

char* takeBuffer(std::size_t size) {
#ifdef TROVEK_BUFFER_POOL
    if (pooled(size))
        if (char* bytes = pool().take(size)) return bytes;
#endif
    return fromOperatorNew(size);
}

void giveBackBuffer(char* bytes, std::size_t size) noexcept {
#ifdef TROVEK_BUFFER_POOL
    if (pooled(size) && pool().giveBack(bytes, size)) return;
#else
    (void)size;
#endif
    toOperatorDelete(bytes);
}

}  // namespace trovek
