// Ending cleanly on SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on
// Windows): each becomes a stop request (textio/stop_request.h), which the
// converter honours at its next safe point.
//
// On POSIX a system call the signal interrupts is not restarted: a read or
// write that waits fails with EINTR instead, or ends as the stop request
// ends the process, so that no wait outlasts the signal.
#pragma once

namespace trovek {

void installInterruptHandlers();

// The same signals handled by `handler` instead, which must make the stop
// request itself (a run that has more to do on its way out than the request).
using StopHandler = void (*)(int);
void installStopHandler(StopHandler handler);

}  // namespace trovek
