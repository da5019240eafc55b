#include "textio/stop_request.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace trovek {
namespace {

// Atomics, not volatile flags: the handler may run on any thread, and the
// converter's threads read heldSignal while it runs.
std::atomic<int> atSafePoint{0};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void raiseWithDefaultAction(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void requestStop(int signal) noexcept {
    // Inside the handler the signal is blocked where signals can be blocked;
    // raised again, it ends the process as soon as the handler returns.
    if (atSafePoint)
        raiseWithDefaultAction(signal);
    else
        heldSignal = signal;
}

bool stopRequested() noexcept { return heldSignal != 0; }

SafePoint::SafePoint() {
    atSafePoint = 1;
    if (const int signal = heldSignal) {
        raiseWithDefaultAction(signal);
        std::_Exit(128 + signal);  // should the default action not end the process
    }
}

SafePoint::~SafePoint() { atSafePoint = 0; }

}  // namespace trovek
