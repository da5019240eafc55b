#pragma once

#include <string>
#include <string_view>

namespace trovek {

// An input's extension, in any case, and the one its output takes.
inline constexpr std::string_view kInputExtension = ".fec";
inline constexpr std::string_view kOutputExtension = ".csv";

// Names compared as Windows compares them, ASCII letters in either case alike.
char asciiLower(char byte);
std::string asciiFolded(std::string_view name);

// The output path for an input path given alone: the input path cut at the
// first full stop of its file-name part (after any it starts with), followed
// by ".csv". The file-name
// part follows the last '/' (or '\' on Windows), so a full stop in a folder
// name never moves the output into another folder.
//   data.v2.fec -> data.csv    123 -> 123.csv    in.d/x.y.fec -> in.d/x.csv
//   .hidden.fec -> .hidden.csv
std::string outputNameFor(std::string_view inputPath);

// Whether a path names an input by its extension: ".fec" in any case. CSV is
// never written over such a file, so a shell pattern that matches two inputs
// (`trovek 2026*.fec`) cannot turn the second into the first one's output.
// On Windows a name's trailing full stops and spaces are not part of it, as
// the file system sees it: "x.fec." opens x.fec.
bool hasInputExtension(std::string_view path);

// Whether `path` names an existing file with an input's extension, by its own
// name or by the name of the file its links resolve to: an output named
// x.csv that links to b.fec would otherwise write CSV over b.fec.
bool isExistingInputFile(const std::string& path);

}  // namespace trovek
