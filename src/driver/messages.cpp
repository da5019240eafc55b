#include "driver/messages.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace trovek {
namespace {

// One lock for everything written to standard error, so that messages from
// several threads and the progress line come out as whole lines.
std::mutex stderrLock;
std::string shownProgress;  // the progress line on the screen, if any

void writeError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Back to the start of the line, over the progress text with blanks, and back
// again: a terminal that cannot erase a line still can do this.
std::string eraser(std::size_t width) {
    std::string text(width + 2, ' ');
    text.front() = text.back() = '\r';
    return text;
}

}  // namespace

int worseStatus(int status, int other) {
    const auto rank = [](int code) { return code == kExitFileError ? 2 : code == kExitSkippedLines ? 1 : 0; };
    return rank(other) > rank(status) ? other : status;
}

void reportProblem(std::string_view file, std::string_view reason) {
    std::string message = "trovek: ";
    message.append(file).append(": ").append(reason).append("\n");
    const std::lock_guard<std::mutex> lock(stderrLock);
    // The message takes the progress line's place, and the line comes back
    // below it.
    if (!shownProgress.empty()) message = eraser(shownProgress.size()).append(message).append(shownProgress);
    writeError(message);
}

std::string malformedLineReason(std::uint64_t lineNumber) {
    return "line " + std::to_string(lineNumber) +
           ": quoted field followed by text other than a field separator; line skipped";
}

void drawProgress(std::string_view text) {
    const std::lock_guard<std::mutex> lock(stderrLock);
    if (text == shownProgress) return;
    std::string line = "\r";
    line.append(text);
    // A shorter line than the last leaves none of the last one behind.
    if (text.size() < shownProgress.size()) line.append(shownProgress.size() - text.size(), ' ');
    writeError(line);
    shownProgress = text;
}

void eraseProgress() {
    const std::lock_guard<std::mutex> lock(stderrLock);
    if (shownProgress.empty()) return;
    writeError(eraser(shownProgress.size()));
    shownProgress.clear();
}

}  // namespace trovek
