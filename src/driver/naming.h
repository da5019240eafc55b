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

#include <cstddef>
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

// Names compared as NTFS compares them, each character by Unicode's simple
// case folding (Ä ä, Σ σ ς, Д д alike; tools/make-case-folding makes the
// table), so that two names one file on Windows fold alike. Neither full
// folding (ß is not ss) nor normalisation (é is not e and a combining
// accent), as NTFS does neither. Bytes that are not UTF-8 stay as they are,
// ASCII letters lower-cased: such a name is no Windows file name anyway.
std::string caseFolded(std::string_view name);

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

// Whether a path is named as a filing is, plain or compressed: ".fec", ".gz"
// or ".zip" in any case (x.fec.gz, day.ZIP), as hasInputExtension reads a
// name. CSV is never written over such a file either.
bool hasFilingExtension(std::string_view path);

// The longest member name taken, in bytes, and the longest part of one
// between slashes: a file name part of 255 bytes is what Linux takes, and
// in UTF-8 it is never more than the 255 UTF-16 units NTFS takes.
inline constexpr std::size_t kLongestMemberName = 1024;
inline constexpr std::size_t kLongestMemberNamePart = 255;

// Why a member's name cannot be a path inside the output folder, if so, on
// any system: it is longer than kLongestMemberName or has a part longer
// than kLongestMemberNamePart, is absolute, holds a drive letter or colon,
// a backslash, a ".." part, a part ending in a full stop or space (which
// Windows drops), a part Windows keeps for a device (CON, nul.x, COM1 ...),
// a byte Windows takes in no file name (< > " | ? *), a control byte, or
// bytes that are not UTF-8.
std::optional<std::string_view> memberNameRefusal(std::string_view name);

// A member's output, relative to the output folder, '/' between parts:
// "2026/./a.1.FEC" -> "2026/a.1.csv". For a name ending in .fec that
// memberNameRefusal takes.
std::string memberOutputFor(std::string_view name);

// A table's file name in the tables folder, for a record kind (`kind` as
// first met; kinds equal but for ASCII case share one name):
//   - a kind of ASCII letters, digits, '-' and '_' only, and not a name
//     Windows keeps for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any
//     case), is its own name: SA11AI -> SA11AI.csv;
//   - in any other kind, every other byte is '+' and its two hex digits
//     (SC/10 -> SC+2F10.csv, "A B" -> A+20B.csv), a device name has its
//     last byte so written (CON -> CO+4E.csv), and an empty kind is "+";
//   - a name that would be longer than 200 bytes is cut, at a whole byte's
//     form, to 160, and '~' and 16 hex digits of a hash of the folded kind
//     follow.
// So a name is never a path, never starts with a full stop, holds only
// bytes every system takes in a file name, and two kinds that differ after
// folding get names that differ after folding (the hash aside, which the
// tables writer checks).
std::string tableFileFor(std::string_view kind);

// The filing column's text for a filing at `path` (its file name, or its
// path below an archive or a folder): without a final ".gz" (any case), then
// without its last extension: 2026/1234567.fec -> 2026/1234567, a.1.fec ->
// a.1, x.fec.gz -> x. Full stops a name starts with are not an extension's.
std::string filingNameFor(std::string_view path);

// The last part of a path: x.fec for in/x.fec (in\x.fec on Windows too).
std::string_view fileNamePart(std::string_view path);

// `relative` inside `folder`, as the user would write it: "day" and
// "2026/a.csv" make "day/2026/a.csv".
std::string inside(const std::string& folder, const std::string& relative);

}  // namespace trovek
