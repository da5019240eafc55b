// File names as the program holds them: byte strings, in UTF-8 on Windows
// (where the command line arrives as wide characters) and as given elsewhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace trovek {

std::filesystem::path nativePath(const std::string& name);

// std::fopen for such a name; on Windows through the wide-character API, so
// that names outside the ANSI code page open too. Sets errno on failure.
std::FILE* openNative(const std::string& name, const char* mode);

}  // namespace trovek
