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

// For a progress line now shown: every way the process ends where it stands
// erases it first, a stop request's (textio/stop_request.h) and SIGPIPE's,
// which still ends the process as SIGPIPE when the reader of standard output
// has gone (and stays ignored where it was).
void eraseProgressOnEveryEnd();

// While it lives, a stop signal also removes the files being written under
// temporary names (textio/temporary_files.h); then the plain handlers again.
class TemporaryFilesRemovedOnStop {
public:
    TemporaryFilesRemovedOnStop();
    ~TemporaryFilesRemovedOnStop();
    TemporaryFilesRemovedOnStop(const TemporaryFilesRemovedOnStop&) = delete;
    TemporaryFilesRemovedOnStop& operator=(const TemporaryFilesRemovedOnStop&) = delete;
};

}  // namespace trovek
