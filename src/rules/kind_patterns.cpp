#include "rules/kind_patterns.h"

namespace trovek {
namespace {

constexpr char kAnyRun = '*';
constexpr char kAnyByte = '?';

// Matches with one step back to the latest `*`: enough for these patterns,
// and linear in the kind for each star.
bool globMatches(std::string_view pattern, std::string_view kind) noexcept {
    std::size_t p = 0, k = 0;
    std::size_t star = std::string_view::npos, resumeAt = 0;
    while (k < kind.size()) {
        if (p < pattern.size() && pattern[p] == kAnyRun) {
            star = p++;
            resumeAt = k;
        } else if (p < pattern.size() &&
                   (pattern[p] == kAnyByte || foldKindByte(pattern[p]) == foldKindByte(kind[k]))) {
            ++p;
            ++k;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            k = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kAnyRun) ++p;
    return p == pattern.size();
}

}  // namespace

char foldKindByte(char byte) noexcept { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }

std::string foldedKind(std::string_view kind) {
    std::string folded(kind);
    for (char& byte : folded) byte = foldKindByte(byte);
    return folded;
}

std::optional<KindPatterns> KindPatterns::parse(std::string_view list) {
    KindPatterns kept;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view pattern = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (pattern.empty()) return std::nullopt;
        kept.patterns_.emplace_back(pattern);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return kept;
}

bool KindPatterns::matches(std::string_view kind) const noexcept {
    for (const std::string& pattern : patterns_)
        if (globMatches(pattern, kind)) return true;
    return false;
}

}  // namespace trovek
