#include "driver/refusal.h"

#include <filesystem>
#include <system_error>

#include "driver/messages.h"
#include "driver/naming.h"

namespace trovek {
namespace {

// Whether `path` names an existing file with an input's extension, by its own
// name or by the name of the file its links resolve to: an output named
// x.csv that links to b.fec would otherwise write CSV over b.fec.
bool isExistingInputFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path name = native::pathOf(path);
    if (!std::filesystem::exists(name, error)) return false;
    if (hasInputExtension(path)) return true;
    const std::filesystem::path target = std::filesystem::canonical(name, error);
    if (error) return false;
    const std::u8string resolved = target.u8string();
    return hasInputExtension(std::string(resolved.begin(), resolved.end()));
}

// The id of what `path` names as an output; none when nothing has that name
// yet, which is then not the input.
std::optional<native::FileId> outputId(const std::string& path) {
    return path == kStandardStream ? native::fileIdOf(native::kStandardOutput) : native::fileIdOf(path);
}

bool isExistingNonFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(native::pathOf(path), error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::optional<std::string_view> outputRefusal(OutputKind kind, const std::string& path,
                                              const std::optional<native::FileId>& input) {
    const bool isInput = input && input == outputId(path);
    switch (kind) {
    case OutputKind::file:
        if (isInput) return kOutputIsTheInput;
        if (path != kStandardStream && isExistingInputFile(path))
            return "is an existing .fec file, or a link to one; refusing to write CSV over it";
        return std::nullopt;
    case OutputKind::member:
        if (isInput) return "is the archive being converted; refusing to overwrite it";
        if (isExistingInputFile(path)) return "links to a .fec file; refusing to write CSV over it";
        return std::nullopt;
    case OutputKind::folder:
        if (path == kStandardStream) return isInput ? std::optional(kOutputIsTheInput) : std::nullopt;
        if (isExistingNonFolder(path)) return "exists and is not a folder";
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace trovek
