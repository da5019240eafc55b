/*
 * Turns a name held as bytes into what the system opens: decoded from UTF-8 to wide characters on
 * Windows, passed on unchanged elsewhere.
 */
#include "textio/native_path.h"

namespace trovek {

#ifdef _WIN32

std::filesystem::path nativePath(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::FILE* openNative(const std::string& name, const char* mode) {
    // Widened char by char, which suits ASCII modes such as "rb".
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(nativePath(name).c_str(), wideMode.c_str());
}

#else

std::filesystem::path nativePath(const std::string& name) { return std::filesystem::path(name); }

std::FILE* openNative(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

#endif

}  // namespace trovek
