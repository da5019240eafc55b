#include "driver/interrupts.h"

#include <csignal>

#include "textio/stop_request.h"

namespace trovek {
namespace {

extern "C" void onSignal(int signal) { requestStop(signal); }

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

void installStopHandler(StopHandler handler) {
#ifdef _WIN32
    for (int signal : kHandledSignals) std::signal(signal, handler);
#else
    // Without SA_RESTART (which std::signal sets on glibc), and with every
    // stop signal blocked while one is handled, so that handlers never nest.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : kHandledSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (int signal : kHandledSignals) sigaction(signal, &action, nullptr);
#endif
}

void installInterruptHandlers() { installStopHandler(onSignal); }

}  // namespace trovek
