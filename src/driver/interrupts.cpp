#include "driver/interrupts.h"

#include <cerrno>
#include <csignal>

#include "driver/messages.h"
#include "textio/stop_request.h"
#include "textio/temporary_files.h"

namespace trovek {
namespace {

extern "C" void onSignal(int signal) { requestStop(signal); }

// The files go before the process can end: a thread at a safe point waits
// for them. The request is on record before a slot is read, so a thread
// that registers a file later sees it (see driver/archive_to_folder.cpp). On
// Windows a file still open cannot be removed, and the signal's default
// action ends the process at once: what was being written stays under its
// temporary name.
extern "C" void onSignalRemovingTemporaries(int signal) {
    // The removal sets errno, which the interrupted thread may be about to
    // read after a failed call of its own.
    const int savedErrno = errno;
    requestStop(signal, removeRegisteredFiles);
    errno = savedErrno;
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

using StopHandler = void (*)(int);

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

#ifndef _WIN32
// Blocked while it runs, the signal raised again ends the process as soon as
// the handler returns, as it would have without one.
extern "C" void onBrokenPipe(int signal) {
    eraseProgressAtEnd();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}
#endif

}  // namespace

void installInterruptHandlers() { installStopHandler(onSignal); }

void eraseProgressOnEveryEnd() {
    setFarewell(eraseProgressAtEnd);
#ifndef _WIN32
    struct sigaction before {};
    if (sigaction(SIGPIPE, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
#endif
}

TemporaryFilesRemovedOnStop::TemporaryFilesRemovedOnStop() { installStopHandler(onSignalRemovingTemporaries); }

TemporaryFilesRemovedOnStop::~TemporaryFilesRemovedOnStop() { installInterruptHandlers(); }

}  // namespace trovek
