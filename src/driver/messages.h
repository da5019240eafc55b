// What trovek tells the user on standard error: "trovek: <file>: <reason>",
// each message one whole line, from any thread. A progress line, while one is
// shown, is erased before a message and drawn again after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovek {

void reportProblem(std::string_view file, std::string_view reason);

// The reason told for a malformed line, which writes no record.
std::string malformedLineReason(std::uint64_t lineNumber);

// The progress line (driver/progress.h) draws and erases itself through
// these, so that it and the messages never tear each other.
void drawProgress(std::string_view text);
void eraseProgress();

}  // namespace trovek
