#include "driver/table_filings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "driver/archive.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "engine/table_rows.h"
#include "textio/file_error.h"
#include "textio/native_file.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

// Whether a folder's file is a filing, by its name: *.fec or *.fec.gz.
bool isFilingName(std::string_view name) {
    const std::string folded = asciiFolded(name);
    return folded.ends_with(kInputExtension) || folded.ends_with(std::string(kInputExtension) + ".gz");
}

// A file opened when its filing converts, read as a .fec file or its gzip
// stream, as its first bytes tell.
class OpenedFile final : public ByteSource {
public:
    explicit OpenedFile(const std::string& path) : input_(path) {
        if (input_.kind() == InputKind::zip)
            throw FileError(input_.file().name(), "a zip archive found in a folder is not read; name it on its own");
        source_ = input_.whole().open();
    }
    std::size_t readSome(char* destination, std::size_t capacity) override {
        return source_->readSome(destination, capacity);
    }
    bool isRegularFile() const override { return source_->isRegularFile(); }
    bool isPipe() const override { return source_->isPipe(); }
    bool readyToRead() override { return source_->readyToRead(); }
    bool checkedAtItsEnd() const override { return source_->checkedAtItsEnd(); }

private:
    NamedInput input_;
    std::unique_ptr<ByteSource> source_;
};

// A folder's filings and the folders below it, each folder walked once.
class FolderWalk {
public:
    explicit FolderWalk(std::string top) : top_(std::move(top)) {}

    // Every filing's path below the top, in byte order; throws FileError.
    std::vector<std::string> filings() {
        walk("");
        std::sort(found_.begin(), found_.end());
        return std::move(found_);
    }

private:
    void walk(const std::string& below) {
        const std::string name = below.empty() ? top_ : inside(top_, below);
        if (const std::optional<native::FileId> id = native::fileIdOf(name)) {
            if (std::find(walked_.begin(), walked_.end(), *id) != walked_.end()) return;
            walked_.push_back(*id);
        }
        // A folder reached by several paths is walked at the first of them in
        // byte order, whatever order the system lists a folder in: so the
        // folders below are walked in byte order of their paths, "/" ending
        // each (a-b/ before a/).
        std::vector<std::pair<std::string, bool>> listed;  // the key, and whether a regular file
        std::error_code error;
        for (const native::FolderEntry& entry : native::listFolder(name, error))
            listed.emplace_back(entry.name + (entry.isFolder ? "/" : ""), entry.isRegularFile);
        if (error) throw FileError(name, error);
        std::sort(listed.begin(), listed.end());
        for (const auto& [key, isRegularFile] : listed) {
            const std::string path = below.empty() ? key : below + "/" + key;
            if (key.ends_with('/'))
                walk(path.substr(0, path.size() - 1));
            else if (isFilingName(key) && isRegularFile)
                found_.push_back(path);
        }
    }

    const std::string top_;
    std::vector<native::FileId> walked_;
    std::vector<std::string> found_;
};

std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(native::pathOf(path), error);
    return error ? 0 : size;
}

}  // namespace

int TableFilings::plan() {
    int status = 0;
    for (const std::string& input : request_.inputs) {
        try {
            status = worseStatus(status, addInput(input));
        } catch (const FileError& error) {
            reportProblem(error.file(), error.message());
            status = kExitFileError;
        }
    }
    return status;
}

void TableFilings::add(std::string label, std::string_view name, std::uint64_t size,
                       std::function<std::unique_ptr<ByteSource>()> open, bool readAhead) {
    filings_.push_back({std::move(label), renderTableField(name, request_.rawBytes), size, readAhead, std::move(open)});
}

int TableFilings::addInput(const std::string& path) {
    if (path == kStandardStream) {
        NamedInput& input = open_.emplace_back(path);
        if (input.kind() == InputKind::zip)
            throw FileError(input.file().name(), "a zip archive is read from a file, not a pipe: name the archive's file");
        const Filing whole = input.whole();
        add(whole.label, request_.standardInputFiling, 0, whole.open);
        return 0;
    }
    std::error_code error;
    if (std::filesystem::is_directory(native::pathOf(path), error)) return addFolder(path);
    NamedInput& input = open_.emplace_back(path);
    if (input.kind() == InputKind::zip) return addArchive(input);
    const std::string name = filingNameFor(fileNamePart(path));
    if (!input.file().isRegularFile()) {
        // Read as it comes: kept open, its first bytes already read.
        const Filing whole = input.whole();
        add(whole.label, name, 0, whole.open);
        return 0;
    }
    const std::uint64_t size = input.file().size().value_or(0);
    const bool plain = input.kind() == InputKind::plain;
    open_.pop_back();  // opened again when its turn comes
    add(path, name, size, [path] { return std::make_unique<OpenedFile>(path); }, plain);
    return 0;
}

int TableFilings::addArchive(NamedInput& archive) {
    if (!archive.file().isRegularFile())
        throw FileError(archive.file().name(), "a zip archive is read from a file, not a pipe: name the archive's file");
    std::vector<PlannedMember> planned;
    {
        // Planning writes nothing, so a stop request ends it at once.
        const SafePoint planning;
        planned = planMembers(archive.members());
    }
    if (planned.empty()) throw FileError(archive.file().name(), "no .fec member in the archive");
    refuseOverlappingMembers(archive, planned);
    int status = 0;
    for (const PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) {
            reportProblem(archive.memberLabel(plan.member), plan.refusal);
            status = kExitFileError;
            continue;
        }
        Filing member = archive.member(plan.member);
        add(std::move(member.label), filingNameFor(archive.members()[plan.member].name), member.size.value_or(0),
            std::move(member.open));
    }
    return status;
}

int TableFilings::addFolder(const std::string& folder) {
    const std::vector<std::string> found = FolderWalk(folder).filings();
    if (found.empty()) throw FileError(folder, "no .fec or .fec.gz file in the folder");
    for (const std::string& below : found) {
        std::string path = inside(folder, below);
        const std::uint64_t size = sizeOf(path);
        // Told by its first bytes when it is opened; by its name until then.
        const bool plain = hasInputExtension(below);
        add(path, filingNameFor(below), size, [path] { return std::make_unique<OpenedFile>(path); }, plain);
    }
    return 0;
}

}  // namespace trovek
