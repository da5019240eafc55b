#include "driver/output_name.h"

#include <algorithm>

namespace trovek {

namespace {
#ifdef _WIN32
constexpr std::string_view kDirectorySeparators = "/\\";
#else
constexpr std::string_view kDirectorySeparators = "/";
#endif
constexpr std::string_view kInputExtension = ".fec";

char asciiLower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }
}  // namespace

std::string outputNameFor(std::string_view inputPath) {
    const std::size_t lastSeparator = inputPath.find_last_of(kDirectorySeparators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const std::size_t stop = inputPath.find('.', nameStart);
    std::string output(inputPath.substr(0, stop));
    output += ".csv";
    return output;
}

bool hasInputExtension(std::string_view path) {
#ifdef _WIN32
    const std::size_t end = path.find_last_not_of(". ");
    path = path.substr(0, end == std::string_view::npos ? 0 : end + 1);
#endif
    if (path.size() < kInputExtension.size()) return false;
    const std::string_view extension = path.substr(path.size() - kInputExtension.size());
    return std::equal(extension.begin(), extension.end(), kInputExtension.begin(),
                      [](char byte, char wanted) { return asciiLower(byte) == wanted; });
}

}  // namespace trovek
