// Naming: the outputs trovek writes, named from their inputs, and the names
// that can be paths inside an output folder.
//
// Two rules cut a name's stem, on purpose. A file given alone is cut at the
// first full stop of its file name (data.v2.fec -> data.csv, x.fec.gz ->
// x.csv, day.zip -> day), as its users have always found it. An archive's
// member keeps every full stop but its last extension's (2026/a.1.fec ->
// 2026/a.1.csv): members a.1.fec and a.2.fec sit side by side in one
// archive, and cut at the first full stop they would both write a.csv.
#pragma once

#include <optional>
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
// by ".csv". The file-name part follows the last '/' (or '\' on Windows), so
// a full stop in a folder name never moves the output into another folder.
//   data.v2.fec -> data.csv    123 -> 123.csv    in.d/x.y.fec -> in.d/x.csv
//   .hidden.fec -> .hidden.csv
std::string outputNameFor(std::string_view inputPath);

// An archive's folder, named only by the archive: its path cut as
// outputNameFor cuts it, without the ".csv" (day.zip -> day).
std::string archiveFolderFor(std::string_view archivePath);

// Whether a path names an input by its extension: ".fec" in any case. CSV is
// never written over such a file, so a shell pattern that matches two inputs
// (`trovek 2026*.fec`) cannot turn the second into the first one's output.
// On Windows a name's trailing full stops and spaces are not part of it, as
// the file system sees it: "x.fec." opens x.fec.
bool hasInputExtension(std::string_view path);

// Why a member's name cannot be a path inside the output folder, if so: it
// is absolute, holds a drive letter or colon, a backslash, a ".." part, a
// part ending in a full stop or space (which Windows drops), a control byte,
// or bytes that are not UTF-8.
std::optional<std::string_view> memberNameRefusal(std::string_view name);

// A member's output, relative to the output folder, '/' between parts:
// "2026/./a.1.FEC" -> "2026/a.1.csv". For a name ending in .fec that
// memberNameRefusal takes.
std::string memberOutputFor(std::string_view name);

// `relative` inside `folder`, as the user would write it: "day" and
// "2026/a.csv" make "day/2026/a.csv".
std::string inside(const std::string& folder, const std::string& relative);

}  // namespace trovek
