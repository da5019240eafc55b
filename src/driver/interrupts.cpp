#include "driver/interrupts.h"

#include <csignal>
#include <cstdlib>

namespace trovek {
namespace {

volatile std::sig_atomic_t atSafePoint = 0;
volatile std::sig_atomic_t heldSignal = 0;

void raiseWithDefaultAction(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void onSignal(int signal) {
    // Inside the handler the signal is blocked where signals can be blocked;
    // raised again, it ends the process as soon as the handler returns.
    if (atSafePoint)
        raiseWithDefaultAction(signal);
    else
        heldSignal = signal;
}

constexpr int kHandledSignals[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGBREAK
    SIGBREAK,
#endif
};

}  // namespace

void installInterruptHandlers() {
    for (int signal : kHandledSignals) std::signal(signal, onSignal);
}

SafePoint::SafePoint() {
    atSafePoint = 1;
    if (const int signal = heldSignal) {
        raiseWithDefaultAction(signal);
        std::_Exit(128 + signal);  // should the default action not end the process
    }
}

SafePoint::~SafePoint() { atSafePoint = 0; }

}  // namespace trovek
