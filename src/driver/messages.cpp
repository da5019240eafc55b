#include "driver/messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <cstdio>
#include <mutex>
#include <string>

#include "textio/file_error.h"

namespace trovek {
namespace {

// One lock for everything written to standard error, so that messages from
// several threads and the progress line come out as whole lines.
std::mutex stderrLock;
std::string shownProgress;  // the progress line on the screen, if any
std::atomic<bool> said{false};  // a message or an answer written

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
