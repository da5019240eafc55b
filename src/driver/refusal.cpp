#include "driver/refusal.h"

#include <filesystem>
#include <system_error>

#include "driver/messages.h"
#include "driver/naming.h"
#include "textio/file_error.h"
#include "textio/input_file.h"
#include "textio/input_kind.h"

namespace trovek {
namespace {

// What an existing output holds that CSV must never replace.
enum class FilingFound {
    none,
    named,       // its name, or the name of the file its links resolve to, is a filing's
    compressed,  // its first bytes are a gzip or zip header
};

// Whether `path` names an existing filing, by its own name, by the name of
// the file its links resolve to (an output named x.csv that links to b.fec
// would otherwise write CSV over b.fec), or by its first bytes, told as an
// input's are (a gzip stream renamed .csv, an archive named .dat).
FilingFound existingFiling(const std::string& path) {
    std::error_code error;
    const std::filesystem::path name = native::pathOf(path);
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (!std::filesystem::exists(status)) return FilingFound::none;
    if (hasFilingExtension(path)) return FilingFound::named;
    const std::filesystem::path target = std::filesystem::canonical(name, error);
    if (!error) {
        const std::u8string resolved = target.u8string();
        if (hasFilingExtension(std::string(resolved.begin(), resolved.end()))) return FilingFound::named;
    }
    // Only a regular file is looked into: opening a FIFO would wait for its
    // writer. One that cannot be read is no filing trovek could convert.
    if (!std::filesystem::is_regular_file(status)) return FilingFound::none;
    try {
        InputFile file(path);
        return recogniseInput(file) == InputKind::plain ? FilingFound::none : FilingFound::compressed;
    } catch (const FileError&) {
        return FilingFound::none;
    }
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

// Why CSV is not written over a filing, and what to do instead.
std::string filingRefusal(FilingFound filing, std::string_view instead) {
    std::string reason = filing == FilingFound::named
                             ? "is an existing file named as a filing (.fec, .gz or .zip), or a link to one"
                             : "is an existing gzip or zip file (by its first bytes), or a link to one";
    return reason.append("; refusing to write CSV over it: ").append(instead);
}

}  // namespace

std::optional<std::string> outputRefusal(OutputKind kind, const std::string& path,
                                         const std::optional<native::FileId>& input) {
    const bool isInput = input && input == outputId(path);
    switch (kind) {
    case OutputKind::file:
        if (isInput) return std::string(kOutputIsTheInput);
        if (path == kStandardStream) return std::nullopt;
        if (const FilingFound filing = existingFiling(path); filing != FilingFound::none)
            return filingRefusal(filing, "name a .csv file as the output, or - for standard output");
        return std::nullopt;
    case OutputKind::member:
        if (isInput) return "is the archive being converted; refusing to overwrite it: convert into another folder";
        if (const FilingFound filing = existingFiling(path); filing != FilingFound::none)
            return filingRefusal(filing, "convert into another folder");
        return std::nullopt;
    case OutputKind::folder:
        if (path == kStandardStream) return isInput ? std::optional(std::string(kOutputIsTheInput)) : std::nullopt;
        if (isExistingNonFolder(path))
            return "exists and is not a folder: an archive converts into a folder, new or existing";
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace trovek
