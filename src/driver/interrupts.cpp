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
    for (int signal : kHandledSignals) std::signal(signal, handler);
}

void installInterruptHandlers() { installStopHandler(onSignal); }

}  // namespace trovek
