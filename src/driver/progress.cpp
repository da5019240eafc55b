#include "driver/progress.h"

#include <cstdio>

#include "driver/interrupts.h"
#include "driver/messages.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

constexpr auto kFirstDrawn = std::chrono::seconds(1);
constexpr auto kRedrawn = std::chrono::milliseconds(100);
constexpr double kMegabyte = 1e6;

bool isTerminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return ::isatty(fd) != 0;
#endif
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / kMegabyte);
    return text;
}

}  // namespace

bool progressWanted(bool recordsToStandardOutput) {
    return isTerminal(2) && !(recordsToStandardOutput && isTerminal(1));
}

std::string describeProgress(const Progress& progress, double seconds) {
    std::string text;
    if (progress.members != 0) {
        text = std::to_string(progress.membersDone) + " of " + std::to_string(progress.members) + " " + std::string(progress.unit);
    } else if (progress.totalBytes != 0) {
        text = megabytes(progress.bytes) + " of " + megabytes(progress.totalBytes) + " MB (" +
               std::to_string(progress.bytes * 100 / progress.totalBytes) + "%)";
    } else {
        text = megabytes(progress.bytes) + " MB";
    }
    if (seconds > 0) text += ", " + megabytes(static_cast<std::uint64_t>(static_cast<double>(progress.bytes) / seconds)) + " MB/s";
    return text;
}

ProgressLine::ProgressLine(bool shown, std::function<Progress()> current)
    : current_(std::move(current)), start_(std::chrono::steady_clock::now()) {
    if (!shown) return;
    eraseProgressOnEveryEnd();
    thread_ = std::thread([this] { drawUntilStopped(); });
}

ProgressLine::~ProgressLine() {
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the lock keeps the thread from missing it between its test and
        // its sleep. The lock is released before the join, as the thread needs it to leave its
        // wait.
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    // After the join no draw can bring the line back.
    eraseProgress();
}

void ProgressLine::drawUntilStopped() {
    std::unique_lock<std::mutex> guard(lock_);
    auto next = start_ + kFirstDrawn;
    // False means the deadline passed without a stop, so work that ends within the first second
    // draws nothing.
    while (!stop_.wait_until(guard, next, [this] { return stopping_; })) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        drawProgress("trovek: " + describeProgress(current_(), elapsed.count()));
        next += kRedrawn;
    }
}

}  // namespace trovek
