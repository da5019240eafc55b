#include "textio/temporary_files.h"

#ifdef _WIN32
#include <wchar.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

// The newest slot; each points to the one made before it. Slots live as
// long as the process: a handler may read any of them at any moment.
std::atomic<TemporaryFileSlot*> newest{nullptr};
static_assert(std::atomic<TemporaryFileSlot*>::is_always_lock_free &&
                  std::atomic<const NativeChar*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void removeFile(const NativeChar* name) noexcept {
#ifdef _WIN32
    ::_wunlink(name);
#else
    ::unlink(name);
#endif
}

}  // namespace

TemporaryFileSlot& TemporaryFileSlot::take() {
    for (TemporaryFileSlot* slot = newest.load(); slot != nullptr; slot = slot->next_) {
        bool free = false;
        if (slot->taken_.compare_exchange_strong(free, true)) return *slot;
    }
    auto* slot = new TemporaryFileSlot;  // never freed: see `newest`
    slot->taken_ = true;
    slot->next_ = newest.load();
    while (!newest.compare_exchange_weak(slot->next_, slot)) {
    }
    return *slot;
}

void TemporaryFileSlot::giveBack() noexcept {
    clear();
    taken_.store(false);
}

void removeRegisteredFiles() noexcept {
    for (TemporaryFileSlot* slot = newest.load(); slot != nullptr; slot = slot->next_)
        if (const NativeChar* name = slot->name_.load()) removeFile(name);
}

}  // namespace trovek
