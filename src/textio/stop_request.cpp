#include "textio/stop_request.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace trovek {
namespace {

// Atomics, not volatile flags: the handler may run on any thread, and the
// converter's threads read heldSignal while it runs. Counts, not flags:
// threads of an archive run pass SafePoints of their own at the same time.
std::atomic<int> atSafePoint{0};
std::atomic<int> atOutputWait{0};
std::atomic<int> heldSignal{0};
std::atomic<int> cleaningUp{0};  // handlers running their clean-up
using Farewell = void (*)() noexcept;
std::atomic<Farewell> farewellBeforeEnd{nullptr};
std::atomic<int> heldOff{0};     // threads making a file that a stop must remove
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
static_assert(std::atomic<Farewell>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

#ifdef _WIN32
// What Windows ends a console program with on Ctrl-C or Ctrl-Break, and what
// cmd and PowerShell scripts test for: the C library's default action would
// end it with 3 instead.
constexpr unsigned long kStatusControlCExit = 0xC000013AUL;  // STATUS_CONTROL_C_EXIT
#endif

void raiseWithDefaultAction([[maybe_unused]] int signal) noexcept {
    if (const Farewell farewell = farewellBeforeEnd) farewell();
#ifdef _WIN32
    std::_Exit(static_cast<int>(kStatusControlCExit));
#else
    // sigaction, unlike std::signal, may be called from a handler.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    std::raise(signal);
#endif
}

// Outside a handler, where the raised signal is not blocked and ends the
// process before raise returns: once every clean-up a handler began is
// done, and no file that a stop must remove is being made.
[[noreturn]] void endWith(int signal) noexcept {
    while (cleaningUp != 0 || heldOff != 0) std::this_thread::yield();
    raiseWithDefaultAction(signal);
    std::_Exit(128 + signal);  // should the default action not end the process
}

}  // namespace

void requestStop(int signal) noexcept {
    // Held first, looked at second, the reverse of what SafePoint and
    // OutputWait do: whichever comes second sees the other, so a request
    // cannot slip in between a thread's look and its wait.
    heldSignal = signal;
    // Inside the handler the signal is blocked where signals can be blocked;
    // raised again, it ends the process as soon as the handler returns.
    // Not while a file is being made: the thread making it ends the process.
    if ((atSafePoint != 0 || atOutputWait != 0) && heldOff == 0) raiseWithDefaultAction(signal);
}

void requestStop(int signal, void (*cleanUp)() noexcept) noexcept {
    // Counted before the request is held: a thread that sees the request
    // sees the clean-up too, and waits for it.
    ++cleaningUp;
    heldSignal = signal;
    cleanUp();
    --cleaningUp;
    if ((atSafePoint != 0 || atOutputWait != 0) && heldOff == 0) raiseWithDefaultAction(signal);
}

void setFarewell(void (*farewell)() noexcept) noexcept { farewellBeforeEnd = farewell; }

bool stopRequested() noexcept { return heldSignal != 0; }

SafePoint::SafePoint() {
    ++atSafePoint;
    if (const int signal = heldSignal) endWith(signal);
}

SafePoint::~SafePoint() { --atSafePoint; }

void endIfStopHeld() { const SafePoint here; }

// Counted before the request is looked at, the reverse of the handler: a
// handler that missed the count has held its request before the look, so
// nothing is made.
StopHeldOff::StopHeldOff() {
    ++heldOff;
    if (const int signal = heldSignal) {
        --heldOff;
        endWith(signal);
    }
}

StopHeldOff::~StopHeldOff() { --heldOff; }

#ifdef _WIN32
OutputWait::OutputWait(bool) : counted_(false) {}
#else
OutputWait::OutputWait(bool waits) : counted_(waits) {
    if (!counted_) return;
    ++atOutputWait;
    if (const int signal = heldSignal) endWith(signal);
}
#endif

OutputWait::~OutputWait() {
    if (counted_) --atOutputWait;
}

}  // namespace trovek
