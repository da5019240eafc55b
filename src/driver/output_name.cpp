/*
 * Derives the CSV path for an input path and tells whether a path names an input, so that callers
 * can keep output off it. Both work on the path's bytes, the second with ASCII case folded. The
 * check of an existing file also asks the file system: it tests the path's own name first, then
 * the one its links lead to.
 */
#include "driver/output_name.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "textio/native_file.h"

namespace trovek {

namespace {
#ifdef _WIN32
constexpr std::string_view kDirectorySeparators = "/\\";
#else
constexpr std::string_view kDirectorySeparators = "/";
#endif
}  // namespace

// Bytes outside A to Z, those of UTF-8 sequences included, pass unchanged whatever the locale.
char asciiLower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

std::string asciiFolded(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), asciiLower);
    return folded;
}

std::string outputNameFor(std::string_view inputPath) {
    const std::size_t lastSeparator = inputPath.find_last_of(kDirectorySeparators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    // Leading full stops belong to the name (.hidden.fec -> .hidden.csv):
    // cut there, they would leave nothing of it.
    const std::size_t firstNamed = std::min(inputPath.find_first_not_of('.', nameStart), inputPath.size());
    // For in.d/x.y.fec, firstNamed is 5 and stop is 6, which gives in.d/x.csv. With no full stop
    // left, stop is npos and substr keeps the whole path.
    const std::size_t stop = inputPath.find('.', firstNamed);
    std::string output(inputPath.substr(0, stop));
    output += kOutputExtension;
    return output;
}

bool hasInputExtension(std::string_view path) {
#ifdef _WIN32
    const std::size_t end = path.find_last_not_of(". ");
    path = path.substr(0, end == std::string_view::npos ? 0 : end + 1);
#endif
    if (path.size() < kInputExtension.size()) return false;
    const std::string_view extension = path.substr(path.size() - kInputExtension.size());
    // The path's bytes alone are folded, so kInputExtension must stay in lower case.
    return std::equal(extension.begin(), extension.end(), kInputExtension.begin(),
                      [](char byte, char wanted) { return asciiLower(byte) == wanted; });
}

bool isExistingInputFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path name = native::pathOf(path);
    if (!std::filesystem::exists(name, error)) return false;
    if (hasInputExtension(path)) return true;
    // Follows links to the final file: x.csv linked to b.fec is judged as b.fec.
    const std::filesystem::path target = std::filesystem::canonical(name, error);
    if (error) return false;
    const std::u8string resolved = target.u8string();
    return hasInputExtension(std::string(resolved.begin(), resolved.end()));
}

}  // namespace trovek
