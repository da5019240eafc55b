// The files being written under temporary names, for a stop signal to
// remove before the process ends.
//
// Each writing thread holds a slot and puts in it the name of the file it is
// writing; removeRegisteredFiles(), safe inside a signal handler, removes
// every file named in a slot. Slots are made as threads ask for them, in a
// list that only grows and that a handler walks with lock-free loads alone,
// so there are as many as threads that write at once, with no fixed limit.
#pragma once

#include <atomic>
#include <filesystem>
#include <system_error>

#include "textio/stop_request.h"

namespace trovek {

using NativeChar = std::filesystem::path::value_type;

class TemporaryFileSlot {
public:
    // A slot no other thread holds: one given back, or a new one.
    static TemporaryFileSlot& take();
    // Gives the slot back, empty, for another thread to take.
    void giveBack() noexcept;

    // `name` stays valid until cleared.
    void hold(const NativeChar* name) noexcept { name_.store(name); }
    void clear() noexcept { name_.store(nullptr); }

private:
    friend void removeRegisteredFiles() noexcept;
    std::atomic<const NativeChar*> name_{nullptr};
    std::atomic<bool> taken_{false};
    TemporaryFileSlot* next_ = nullptr;  // set before the slot is in the list, never after
};

// Makes the file `name` with make(), `name` being held in a slot already,
// so that no stop request leaves it behind: a request held before ends the
// process with nothing made, and one that came while it was made, which the
// handler's removal may have missed, ends it once the file is removed again.
template <class Make>
void makeRemovedOnStop(const std::filesystem::path& name, const Make& make) {
    {
        const StopHeldOff making;
        make();
        if (stopRequested()) {
            std::error_code ignored;
            std::filesystem::remove(name, ignored);
        }
    }
    endIfStopHeld();
}

// Removes every file a slot names. Async-signal-safe: lock-free loads and
// unlink() alone. On Windows a file still open cannot be removed.
void removeRegisteredFiles() noexcept;

}  // namespace trovek
