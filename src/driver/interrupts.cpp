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

void installInterruptHandlers() {
    for (int signal : kHandledSignals) std::signal(signal, onSignal);
}

}  // namespace trovek
