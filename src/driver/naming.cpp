#include "driver/naming.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "driver/case_folding_table.h"
#include "driver/messages.h"

namespace trovek {
namespace {

#ifdef _WIN32
constexpr std::string_view kDirectorySeparators = "/\\";
#else
constexpr std::string_view kDirectorySeparators = "/";
#endif

// The length of the UTF-8 sequence `lead` starts; 0 if it starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Whether every sequence is well-formed UTF-8 of a code point (none too
// long, no surrogate): Windows could not make a file name of anything else.
bool isUtf8(std::string_view text) {
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // by sequence length
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || text.size() - at < length) return false;
        std::uint32_t code = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (length > 1 && (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            return false;
        at += length;
    }
    return true;
}

// A member name's parts between slashes; empty parts and "." mean nothing.
std::vector<std::string_view> partsOf(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Bytes Windows takes in no file name, besides the control bytes, the
// slashes and the colon (refused for reasons of their own).
constexpr std::string_view kNotInWindowsNames = "<>\"|?*";

// The names Windows keeps for devices, in any case, whatever extension
// follows them: CON, PRN, AUX, NUL, COM0-9 and LPT0-9, COM and LPT with a
// superscript 1, 2 or 3, and the console's CONIN$ and CONOUT$.
bool isDeviceName(std::string_view name) {
    const std::string folded = asciiFolded(name);
    if (folded == "con" || folded == "prn" || folded == "aux" || folded == "nul" || folded == "conin$" ||
        folded == "conout$")
        return true;
    if (!folded.starts_with("com") && !folded.starts_with("lpt")) return false;
    const std::string_view number = std::string_view(folded).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

// What Windows reads as a device name in a path's part: what comes before
// its first full stop, without the spaces that end it ("nul .txt" is NUL).
std::string_view deviceStem(std::string_view part) {
    part = part.substr(0, part.find('.'));
    return part.substr(0, part.find_last_not_of(' ') + 1);
}

}  // namespace

char asciiLower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

std::string asciiFolded(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), asciiLower);
    return folded;
}

namespace {

char32_t folded(char32_t code) {
    const FoldRun* run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), code,
                                          [](char32_t c, const FoldRun& r) { return c < r.first; });
    if (run == std::begin(kFoldRuns)) return code;
    --run;
    const char32_t offset = code - run->first;
    if (offset % run->stride != 0 || offset / run->stride >= run->count) return code;
    return static_cast<char32_t>(static_cast<std::int32_t>(code) + run->delta);
}

void appendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
        return;
    }
    const std::size_t length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    const unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(leads[length] | code >> (6 * (length - 1)));
    for (std::size_t k = length - 1; k-- > 0;) text += static_cast<char>(0x80 | (code >> (6 * k) & 0x3F));
}

}  // namespace

std::string caseFolded(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 1 || length == 0 || name.size() - at < length || !isUtf8(name.substr(at, length))) {
            text += asciiLower(name[at++]);
            continue;
        }
        char32_t code = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(name[at + k]) & 0x3F);
        appendUtf8(text, folded(code));
        at += length;
    }
    return text;
}

std::string outputNameFor(std::string_view inputPath) {
    const std::size_t lastSeparator = inputPath.find_last_of(kDirectorySeparators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    // Leading full stops belong to the name (.hidden.fec -> .hidden.csv):
    // cut there, they would leave nothing of it.
    const std::size_t firstNamed = std::min(inputPath.find_first_not_of('.', nameStart), inputPath.size());
    const std::size_t stop = inputPath.find('.', firstNamed);
    std::string output(inputPath.substr(0, stop));
    output += kOutputExtension;
    return output;
}

std::string archiveFolderFor(std::string_view archivePath) {
    std::string folder = outputNameFor(archivePath);
    folder.resize(folder.size() - kOutputExtension.size());
    return folder;
}

namespace {

// Whether `path` ends in `extension` (lower case), in any case.
bool hasExtension(std::string_view path, std::string_view extension) {
#ifdef _WIN32
    const std::size_t last = path.find_last_not_of(". ");
    path = path.substr(0, last == std::string_view::npos ? 0 : last + 1);
#endif
    if (path.size() < extension.size()) return false;
    const std::string_view end = path.substr(path.size() - extension.size());
    return std::equal(end.begin(), end.end(), extension.begin(),
                      [](char byte, char wanted) { return asciiLower(byte) == wanted; });
}

// The compressed forms a filing comes in, besides kInputExtension.
constexpr std::string_view kCompressedExtensions[] = {".gz", ".zip"};

}  // namespace

bool hasInputExtension(std::string_view path) { return hasExtension(path, kInputExtension); }

bool hasFilingExtension(std::string_view path) {
    const auto named = [path](std::string_view extension) { return hasExtension(path, extension); };
    return hasInputExtension(path) ||
           std::any_of(std::begin(kCompressedExtensions), std::end(kCompressedExtensions), named);
}

std::optional<std::string_view> memberNameRefusal(std::string_view name) {
    // First, so that no other check costs more than the limit.
    if (name.size() > kLongestMemberName) return "name is longer than 1,024 bytes; member passed over";
    if (std::any_of(name.begin(), name.end(), isControlByte)) return "name holds a control byte; member passed over";
    if (!isUtf8(name)) return "name is not valid UTF-8; member passed over";
    if (name.front() == '/') return "absolute name, outside the output folder; member passed over";
    if (name.find(':') != std::string_view::npos)
        return "name holds a colon (a drive letter or a stream); member passed over";
    if (name.find('\\') != std::string_view::npos) return "name holds a backslash; member passed over";
    if (name.find_first_of(kNotInWindowsNames) != std::string_view::npos)
        return "name holds < > \" | ? or *, which Windows does not allow in a file name; member passed over";
    for (const std::string_view part : partsOf(name)) {
        if (part.size() > kLongestMemberNamePart) return "name has a part longer than 255 bytes; member passed over";
        if (part == "..") return "name holds a \"..\" part, outside the output folder; member passed over";
        if (part.back() == '.' || part.back() == ' ')
            return "name has a part ending in a full stop or space, which Windows drops; member passed over";
        if (isDeviceName(deviceStem(part)))
            return "name has a part Windows keeps for a device (CON, PRN, AUX, NUL, COM1, LPT1 and the like); "
                   "member passed over";
    }
    return std::nullopt;
}

std::string memberOutputFor(std::string_view name) {
    std::string output;
    for (const std::string_view part : partsOf(name)) output.append(output.empty() ? "" : "/").append(part);
    output.resize(output.size() - kInputExtension.size());
    return output.append(kOutputExtension);
}

std::string inside(const std::string& folder, const std::string& relative) {
    const bool separated = !folder.empty() && kDirectorySeparators.find(folder.back()) != std::string_view::npos;
    return separated ? folder + relative : folder + "/" + relative;
}

namespace {

bool isPlainKindByte(char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_';
}

constexpr char kEscape = '+';
constexpr char kHashMark = '~';
constexpr std::size_t kLongestTableName = 200;  // before ".csv"
constexpr std::size_t kCutTableName = 160;

void appendEscaped(std::string& name, char byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    name += kEscape;
    name += digits[value >> 4];
    name += digits[value & 0xF];
}

// FNV-1a, 64 bits: stable from run to run and machine to machine.
std::uint64_t nameHash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string tableFileFor(std::string_view kind) {
    std::string name;
    for (const char byte : kind) {
        if (isPlainKindByte(byte))
            name += byte;
        else
            appendEscaped(name, byte);
    }
    if (kind.empty()) {
        name += kEscape;
    } else if (std::all_of(kind.begin(), kind.end(), isPlainKindByte) && isDeviceName(kind)) {
        name.pop_back();
        appendEscaped(name, kind.back());
    }
    if (name.size() > kLongestTableName) {
        std::size_t cut = kCutTableName;
        // Not inside a byte's escaped form.
        for (std::size_t back = 1; back <= 2; ++back)
            if (name[cut - back] == kEscape) cut -= back;
        name.resize(cut);
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(nameHash(asciiFolded(kind))));
        name += kHashMark;
        name += hash;
    }
    name += kOutputExtension;
    return name;
}

std::string_view fileNamePart(std::string_view path) {
    const std::size_t lastSeparator = path.find_last_of(kDirectorySeparators);
    return lastSeparator == std::string_view::npos ? path : path.substr(lastSeparator + 1);
}

std::string filingNameFor(std::string_view path) {
    constexpr std::string_view gzip = ".gz";
    if (path.size() > gzip.size() && asciiFolded(path.substr(path.size() - gzip.size())) == gzip)
        path.remove_suffix(gzip.size());
    const std::size_t nameStart = path.size() - fileNamePart(path).size();
    const std::size_t firstNamed = path.find_first_not_of('.', nameStart);
    const std::size_t stop = path.rfind('.');
    if (firstNamed != std::string_view::npos && stop != std::string_view::npos && stop > firstNamed)
        path = path.substr(0, stop);
    return std::string(path);
}

}  // namespace trovek
