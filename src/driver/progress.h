// A progress line for long work at a terminal: one line on standard error,
// drawn first after a second and then at most ten times a second, erased
// when the work ends, however it ends (a stop signal and SIGPIPE, which end
// the process where it stands, included: driver/interrupts.h). Scripts and
// logs see nothing: it is drawn only when standard error is a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace trovek {

// Whether a progress line would be seen: standard error is a terminal, and
// standard output is not that terminal too, showing the records themselves.
bool progressWanted(bool recordsToStandardOutput);

// What the line tells, from what a run has counted so far.
struct Progress {
    std::uint64_t bytes = 0;           // input bytes read
    std::uint64_t totalBytes = 0;      // the input's size, 0 where unknown
    std::uint64_t membersDone = 0;     // an archive's members converted
    std::uint64_t members = 0;         // an archive's members to convert, 0 for a file
    std::string_view unit = "members";  // what `members` counts
};

// "12 of 300 members, 85.2 MB/s" or "45.1 of 168.0 MB (26%), 85.2 MB/s".
std::string describeProgress(const Progress& progress, double seconds);

class ProgressLine {
public:
    // Draws what `current` returns while this lives, if `shown`; `current`
    // is called on the line's own thread.
    ProgressLine(bool shown, std::function<Progress()> current);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void drawUntilStopped();

    std::function<Progress()> current_;
    std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace trovek
