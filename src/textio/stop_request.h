// A request to stop (SIGINT, SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break on
// Windows), held until the converter can honour it without losing a record.
//
// Every record converted before the request is in the output, and the process
// then ends the way that signal ends it by default; on Windows, as Ctrl-C
// ends a console program, with STATUS_CONTROL_C_EXIT. A request can be honoured
// at once only where the output holds whole records and nothing is pending:
// the converters flush before every read and read inside a SafePoint. A
// request made there ends the process at once; one made elsewhere is held
// until the next SafePoint, never more than one block away.
//
// An output that waits for its reader (a pipe, a terminal, a device) is the
// exception: a write to it is an OutputWait, where a request ends the process
// at once too, so that a reader that takes nothing cannot keep trovek alive.
// The records not yet written are lost then, as with any filter whose reader
// stopped, and the reader may find the last record it got cut short.
#pragma once

namespace trovek {

// Called from a signal handler, on any thread: ends the process at once when
// it is at a SafePoint or an OutputWait, else holds the signal.
// Async-signal-safe.
void requestStop(int signal) noexcept;

// As requestStop, having first run `cleanUp` (async-signal-safe, say removing
// files being written): no thread ends the process before it is done, so a
// thread that would end it at a safe point meanwhile waits for it.
void requestStop(int signal, void (*cleanUp)() noexcept) noexcept;

// Sets what runs just before a stop request ends the process, on whichever
// thread ends it, perhaps inside a signal handler: `farewell` must be
// async-signal-safe (a write() of bytes prepared beforehand, such as those
// that erase a progress line from a terminal). None by default.
void setFarewell(void (*farewell)() noexcept) noexcept;

// Whether a request is held. The parallel loop asks before each read: once
// one is, it reads no more, writes the records of what it has read, and then
// reaches the safe point that ends the process (endIfStopHeld).
bool stopRequested() noexcept;

// A safe point for as long as it lives: a request held when it starts, or
// made before it ends, ends the process. It guards a wait, a read of input
// that may take a while.
class SafePoint {
public:
    SafePoint();   // honours a held request, if any
    ~SafePoint();
    SafePoint(const SafePoint&) = delete;
    SafePoint& operator=(const SafePoint&) = delete;
};

// A safe point passed at once: ends the process here if a request is held,
// and returns otherwise. For where nothing waits: the end of a run, a write
// that a request interrupted.
void endIfStopHeld();

// While it lives, no request ends the process: it guards the making of a
// file that a stop must remove, from the moment its name is where the
// handler finds it (textio/temporary_files.h) until the file is made and
// looked at again. One made while a request is held ends the process at
// once, before anything is made; a thread that would end the process
// meanwhile waits for it to die. A request that comes while it lives may
// have missed the file: stopRequested() tells, and the file must then go
// before the guard does (textio/temporary_files.h: makeRemovedOnStop).
class StopHeldOff {
public:
    StopHeldOff();
    ~StopHeldOff();
    StopHeldOff(const StopHeldOff&) = delete;
    StopHeldOff& operator=(const StopHeldOff&) = delete;
};

// While it lives, a write to an output that may wait for its reader is under
// way: a request held when it starts, or made before it ends, ends the
// process at once, with nothing of this write's bytes guaranteed written.
// Inert when `waits` is false (a regular file, which never waits on a
// reader), and on Windows, where Ctrl-C is handled on a thread of its own
// and a stop is honoured only at a SafePoint.
class OutputWait {
public:
    explicit OutputWait(bool waits);
    ~OutputWait();
    OutputWait(const OutputWait&) = delete;
    OutputWait& operator=(const OutputWait&) = delete;

private:
    bool counted_;
};

}  // namespace trovek
