// Ending cleanly on SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on
// Windows): every record converted before the signal is in the output file,
// and the process then ends the way that signal ends it by default.
//
// A signal can only be acted on where the output buffer is empty: the
// converter flushes before every read, and reads inside a SafePoint. A signal
// that arrives there ends the process at once; one that arrives elsewhere is
// held until the next SafePoint, which is never more than one block away.
#pragma once

namespace trovek {

void installInterruptHandlers();

// Whether a signal is being held. The parallel converter asks before each
// read: once one is, it reads no more, writes the records of what it has
// read, and then reaches the SafePoint that ends the process.
bool interruptHeld() noexcept;

class SafePoint {
public:
    SafePoint();   // raises a held signal, if any
    ~SafePoint();
    SafePoint(const SafePoint&) = delete;
    SafePoint& operator=(const SafePoint&) = delete;
};

}  // namespace trovek
