#include "driver/messages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <cstdio>
#include <mutex>
#include <string>

#include "textio/file_error.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

// One lock for everything written to standard error, so that messages from
// several threads and the progress line come out as whole lines.
std::mutex stderrLock;
std::string shownProgress;  // the progress line on the screen, if any
std::atomic<bool> said{false};  // a message or an answer written

// What a signal handler may read of it: its width, and a CR followed by
// blanks as wide as the widest line drawn (a longer text is cut), so that
// erasing it writes only bytes prepared beforehand.
constexpr std::size_t kWidestProgress = 200;
std::atomic<std::size_t> shownWidth{0};
constexpr std::array<char, kWidestProgress + 1> kCarriageReturnAndBlanks = [] {
    std::array<char, kWidestProgress + 1> bytes{};
    bytes.fill(' ');
    bytes.front() = '\r';
    return bytes;
}();
static_assert(std::atomic<std::size_t>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// write(), as a signal handler may call it; errno as it found it.
void writeErrorAtOnce(const char* bytes, std::size_t count) noexcept {
    const int savedErrno = errno;
    while (count != 0) {
#ifdef _WIN32
        const int written = _write(2, bytes, static_cast<unsigned>(count));
#else
        const ssize_t written = ::write(2, bytes, count);
        if (written < 0 && errno == EINTR) continue;
#endif
        if (written <= 0) break;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    errno = savedErrno;
}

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

// Writes one whole line to standard error.
void reportLine(std::string message) {
    const std::lock_guard<std::mutex> lock(stderrLock);
    // The message takes the progress line's place, and the line comes back
    // below it.
    if (!shownProgress.empty()) message = eraser(shownProgress.size()).append(message).append(shownProgress);
    writeError(message);
    said = true;
}

// A control byte inside $'...': its letter, if it has one, else three octal digits.
std::string escaped(char byte) {
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
        const auto code = static_cast<unsigned char>(byte);
        return {'\\', static_cast<char>('0' + (code >> 6)), static_cast<char>('0' + ((code >> 3) & 7)),
                static_cast<char>('0' + (code & 7))};
    }
    }
}

}  // namespace

std::string quotedName(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), isControlByte)) return std::string(name);
    // Within single quotes everything is itself but the quote; a run of
    // control bytes leaves them for $'...', and a quote is '\''.
    std::string text = "'";
    bool escaping = false;
    for (const char byte : name) {
        if (isControlByte(byte)) {
            if (!escaping) text += "'$'";
            escaping = true;
            text += escaped(byte);
            continue;
        }
        // A quote's first ' closes whichever quoting is open.
        if (byte == '\'')
            text += "'\\''";
        else
            text.append(escaping ? "''" : "").append(1, byte);
        escaping = false;
    }
    return text += '\'';
}

void reportProblem(std::string_view file, std::string_view reason) {
    reportLine("trovek: " + quotedName(file) + ": " + std::string(reason) + "\n");
}

void reportFailure(std::string_view reason) { reportLine("trovek: " + std::string(reason) + "\n"); }

int worseStatus(int status, int other) {
    const auto rank = [](int code) { return code == kExitFileError ? 2 : code == kExitSkippedLines ? 1 : 0; };
    return rank(other) > rank(status) ? other : status;
}

std::string malformedLineReason(std::uint64_t lineNumber) {
    return "line " + std::to_string(lineNumber) +
           ": quoted field followed by text other than a field separator; line skipped";
}

int print(std::string_view text) {
    said = true;
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!std::ferror(stdout)) return 0;
    reportProblem(kStandardOutputName, lastSystemError().message());
    return kExitFileError;
}

bool anythingSaid() noexcept { return said; }

void drawProgress(std::string_view text) {
    const std::lock_guard<std::mutex> lock(stderrLock);
    text = text.substr(0, kWidestProgress);
    // The process is about to end, and the line with it: not drawn again
    // after the last erasing.
    if (text == shownProgress || stopRequested()) return;
    std::string line = "\r";
    line.append(text);
    // A shorter line than the last leaves none of the last one behind.
    if (text.size() < shownProgress.size()) line.append(shownProgress.size() - text.size(), ' ');
    writeError(line);
    shownProgress = text;
    shownWidth.store(text.size(), std::memory_order_relaxed);
}

void eraseProgress() {
    const std::lock_guard<std::mutex> lock(stderrLock);
    if (shownProgress.empty()) return;
    writeError(eraser(shownProgress.size()));
    shownProgress.clear();
    shownWidth.store(0, std::memory_order_relaxed);
}

void eraseProgressAtEnd() noexcept {
    const std::size_t width = shownWidth.exchange(0, std::memory_order_relaxed);
    if (width == 0) return;
    writeErrorAtOnce(kCarriageReturnAndBlanks.data(), width + 1);
    writeErrorAtOnce(kCarriageReturnAndBlanks.data(), 1);
}

}  // namespace trovek
