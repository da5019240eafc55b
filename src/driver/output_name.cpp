#include "driver/output_name.h"

namespace trovek {

namespace {
#ifdef _WIN32
constexpr std::string_view kDirectorySeparators = "/\\";
#else
constexpr std::string_view kDirectorySeparators = "/";
#endif
}  // namespace

std::string outputNameFor(std::string_view inputPath) {
    const std::size_t lastSeparator = inputPath.find_last_of(kDirectorySeparators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const std::size_t stop = inputPath.find('.', nameStart);
    std::string output(inputPath.substr(0, stop));
    output += ".csv";
    return output;
}

}  // namespace trovek
