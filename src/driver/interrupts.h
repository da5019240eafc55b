// Ending cleanly on SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on
// Windows): each becomes a stop request (textio/stop_request.h), which the
// converter honours at its next safe point.
#pragma once

namespace trovek {

void installInterruptHandlers();

}  // namespace trovek
