// sigaltstack for the fuzz targets: the kernel is asked for a thread's
// alternate signal stack once, not on every C++ throw.
//
// Under AddressSanitizer a throw asks three times (at the throw, and in the
// runtime's hooks on __cxa_throw and _Unwind_RaiseException), to unpoison
// that stack. The reference tokenizer throws for every line with an unclosed
// or misplaced quote, a dozen times for a typical fuzz input, and on a
// virtual machine a system call costs microseconds: those queries took a
// sixth of the conversion fuzzer's time. The runtime's own definition is
// weak, so this one takes its place in the fuzz targets only.
//
// The answer is the kernel's: a thread's query goes to the kernel until it
// has an answer to keep, and every change (the runtime sets up a stack for
// each thread it starts) goes to the kernel and drops the kept answer.
// Whether the caller runs on that stack is worked out as the kernel does,
// from where the caller's own frame lies. An answer with any flag but
// SS_DISABLE (the thread on its signal stack, or SS_AUTODISARM) is never
// kept.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Plain thread-locals, with no constructor to run: the runtime calls this
// while it sets a new thread up.
thread_local bool known = false;
thread_local stack_t kept;

bool onStack(const stack_t& stack) {
    char frame;
    const auto at = reinterpret_cast<std::uintptr_t>(&frame);
    return at - reinterpret_cast<std::uintptr_t>(stack.ss_sp) < stack.ss_size;
}

}  // namespace

extern "C" int sigaltstack(const stack_t* next, stack_t* old) {
    if (next == nullptr && old != nullptr && known) {
        *old = kept;
        if (kept.ss_flags != SS_DISABLE && onStack(kept)) old->ss_flags = SS_ONSTACK;
        return 0;
    }
    stack_t seen;
    if (syscall(SYS_sigaltstack, next, &seen) != 0) return -1;
    if (old != nullptr) *old = seen;
    known = next == nullptr && (seen.ss_flags == 0 || seen.ss_flags == SS_DISABLE);
    if (known) kept = seen;
    return 0;
}
