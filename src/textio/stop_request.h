// A request to stop (SIGINT, SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break on
// Windows), held until the converter can honour it without losing a record.
//
// Every record converted before the request is in the output, and the process
// then ends the way that signal ends it by default. A request can be honoured
// at once only where the output holds whole records and nothing is pending:
// the converters flush before every read and read inside a SafePoint. A
// request made there ends the process at once; one made elsewhere is held
// until the next SafePoint, never more than one block away.
#pragma once

namespace trovek {

// Called from a signal handler, on any thread: ends the process at once when
// it is at a SafePoint, else holds the signal. Async-signal-safe.
void requestStop(int signal) noexcept;

// Whether a request is held. The parallel loop asks before each read: once
// one is, it reads no more, writes the records of what it has read, and then
// reaches the SafePoint that ends the process.
bool stopRequested() noexcept;

class SafePoint {
public:
    SafePoint();   // honours a held request, if any
    ~SafePoint();
    SafePoint(const SafePoint&) = delete;
    SafePoint& operator=(const SafePoint&) = delete;
};

}  // namespace trovek
