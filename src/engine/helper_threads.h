// The threads that convert beside the caller's in the parallel loop. The
// program starts them for its one input and joins them at its end; a caller
// that converts many short inputs may lend the loop threads it keeps alive
// instead, since starting a thread costs more than converting such an input.
#pragma once

#include <functional>

namespace trovek {

class HelperThreads {
public:
    virtual ~HelperThreads() = default;
    // Runs `task` once on each of at most `helpers` threads and once on the
    // caller's, and returns when every run has returned. `task` does not
    // throw. Fewer helpers than asked for (none, even) are no failure: the
    // task on the caller's thread still does the whole work.
    virtual void runTogether(unsigned helpers, const std::function<void()>& task) = 0;
};

// Threads started for each run and joined at its end.
class ThreadsPerRun final : public HelperThreads {
public:
    void runTogether(unsigned helpers, const std::function<void()>& task) override;
};

}  // namespace trovek
