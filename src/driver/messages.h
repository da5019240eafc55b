// What trovek tells the user on standard error: "trovek: <file>: <reason>",
// each message one whole line, from any thread; and its answers on standard
// output. A progress line, while one is
// shown, is erased before a message and drawn again after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovek {

// The exit statuses a script reads what happened from.
inline constexpr int kExitFileError = 1;     // a file could not be read or written, or was refused
inline constexpr int kExitSkippedLines = 2;  // converted, but malformed lines were skipped
inline constexpr int kExitUsage = -1;        // no input named: the usage text (255)

// The worse of two statuses: a file error, then skipped lines, then none.
int worseStatus(int status, int other);

// "-" names standard input and output on the command line; messages name them so.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kStandardInputName = "standard input";
inline constexpr std::string_view kStandardOutputName = "standard output";

// The reason told for an output that is the input itself.
inline constexpr std::string_view kOutputIsTheInput =
    "is the input file; refusing to overwrite it: name another output";

// "trovek: <file>: <reason>", the file as quotedName shows it.
void reportProblem(std::string_view file, std::string_view reason);

// "trovek: <reason>", for a failure that concerns no one file.
void reportFailure(std::string_view reason);

// A control byte (0x00-0x1F, 0x7F): in a name, one that could end a
// message's line or drive the terminal, and no part of a file name that
// Windows makes.
constexpr bool isControlByte(char byte) noexcept {
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

// A name as a message shows it: as it is, unless it holds a control byte
// (0x00-0x1F, 0x7F), which could end the message's line or drive the
// terminal; then quoted as a shell would take it back, each control byte
// escaped: a newline between a and b as 'a'$'\n''b'.
std::string quotedName(std::string_view name);

// The reason told for a malformed line, which writes no record.
std::string malformedLineReason(std::uint64_t lineNumber);

// Prints an answer to standard output (a text asked for, a range's answer):
// status 0, or 1 if it could not be written (`trovek --help > /dev/full`).
int print(std::string_view text);

// Whether a message or an answer has been written in this run (the progress
// line is neither): a console of trovek.exe's own stays open to show it
// (driver/console.h).
bool anythingSaid() noexcept;

// The progress line (driver/progress.h) draws and erases itself through
// these, so that it and the messages never tear each other.
void drawProgress(std::string_view text);
void eraseProgress();
// Erases the progress line, if one is shown, at once and without a lock:
// async-signal-safe, for the ways out that end the process where it stands
// (a stop signal, SIGPIPE).
void eraseProgressAtEnd() noexcept;

}  // namespace trovek
