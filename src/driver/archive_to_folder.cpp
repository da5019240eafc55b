// Every member of the run's share into its own file in the output folder.
//
// Members convert concurrently, each read, inflated and converted by one
// thread, largest first, in a few MiB per thread whatever the archive's size.
// Each output is written under a hidden temporary name in its own folder and
// renamed to its final name when whole, so no half member is ever left under
// its final name, not even by a signal, which also removes the temporary
// files (not on Windows, which cannot remove a file still open). Nothing is
// written through a link inside the output folder: a member whose folder
// is one is refused (the rename replaces a link of the final name itself).
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "driver/archive.h"
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/refusal.h"
#include "textio/file_error.h"
#include "textio/native_file.h"
#include "textio/stop_request.h"
#include "textio/temporary_files.h"

namespace trovek {
namespace {

// Reports every reason not to write into the output folder at all; true if
// there is one. Nothing has been written yet.
bool refuseFolderRun(const ArchiveRun& run, const std::vector<PlannedMember>& planned,
                     const std::vector<const PlannedMember*>& converted) {
    std::vector<OutputClash> clashes;
    std::vector<std::pair<std::string, std::string>> refusedOutputs;
    {
        // Planning writes nothing, so a stop request ends it at once.
        const SafePoint planning;
        clashes = findClashes(planned);
        const std::optional<native::FileId> archiveId = run.archive.file().fileId();
        for (const PlannedMember* plan : converted) {
            std::string output = inside(run.outputPath, plan->output);
            if (const auto refusal = outputRefusal(OutputKind::member, output, archiveId))
                refusedOutputs.emplace_back(std::move(output), std::move(*refusal));
        }
    }
    const std::vector<ZipMember>& members = run.archive.members();
    for (const OutputClash& clash : clashes) {
        const std::string first = quotedName(members[clash.first].name);
        const std::string second = quotedName(members[clash.second].name);
        const std::string output = quotedName(inside(run.outputPath, clash.output));
        run.reportForRun(run.archive.file().name(),
                         clash.asFolder ? "member " + first + " would be written to " + output + ", where member " +
                                              second + " needs a folder; nothing converted"
                                        : "members " + first + " and " + second + " would both be written to " +
                                              output + "; nothing converted");
    }
    for (const auto& [output, refusal] : refusedOutputs)
        run.reportForRun(output, refusal + "; nothing converted");
    return !clashes.empty() || !refusedOutputs.empty();
}

// Makes `folder` and those above it. Another share of the same run may make
// the same folders at the same moment, and a folder it made first is as good:
// a make that lost that race is tried again, and then finds it there.
std::error_code makeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::filesystem::create_directories(folder, error);
        if (!error) break;
    }
    return error;
}

// A member's file under its temporary name, held in a slot for the stop
// path; keep() gives it its final name, and one not kept is removed.
class TemporaryFile {
public:
    TemporaryFile(TemporaryFileSlot& slot, const MemberJob& job) : slot_(slot), job_(job) {
        slot_.hold(job_.nativeTemporary.c_str());
    }
    ~TemporaryFile() {
        if (!kept_) remove();
        slot_.clear();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Replaces any file of the final name, at once, on every system.
    void keep() {
        std::filesystem::rename(job_.nativeTemporary, job_.nativeOutput);
        kept_ = true;
    }

    void remove() {
        std::error_code error;
        if (!std::filesystem::remove(job_.nativeTemporary, error) && error &&
            error != std::errc::no_such_file_or_directory)
            reportProblem(job_.temporary, error.message());
    }

private:
    TemporaryFileSlot& slot_;
    const MemberJob& job_;
    bool kept_ = false;
};

// What a converting lane keeps from member to member.
struct Lane {
    Lane() : slot(TemporaryFileSlot::take()) {}
    ~Lane() { slot.giveBack(); }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    TemporaryFileSlot& slot;
    AlignedBytes storage;
};

// A member that failed: reported, unless a stop request brought the failure
// about (its temporary file removed under it), and then the process ends
// here.
int memberFailed(std::string_view file, std::string_view reason) {
    endIfStopHeld();
    reportProblem(file, reason);
    return kExitFileError;
}

constexpr const char* kThroughLink = " is a link; nothing is written through a link inside the output folder";

// The first of a member's folders inside the output folder that is a link,
// as the user would write it; none when each is a folder or not there yet.
// The output folder itself may be one: the user named it.
std::optional<std::string> linkInside(const ArchiveRun& run, const std::string& output) {
    for (std::size_t slash = output.find('/'); slash != std::string::npos; slash = output.find('/', slash + 1)) {
        std::string folder = inside(run.outputPath, output.substr(0, slash));
        if (native::isLink(folder)) return folder;
    }
    return std::nullopt;
}

// Converts one member into its own file; returns its exit status.
int convertMember(const ArchiveRun& run, const PlannedMember& plan, const MemberJob& job, Lane& lane) {
    // Looked at before any folder is made: one would be made through it.
    if (const std::optional<std::string> link = linkInside(run, plan.output))
        return memberFailed(job.output, quotedName(*link) + kThroughLink);
    try {
        if (const std::error_code error = makeFolders(job.nativeOutput.parent_path()))
            throw std::filesystem::filesystem_error("", job.nativeOutput.parent_path(), error);
        TemporaryFile temporary(lane.slot, job);
        // Its name is new, and a link found there is not written through.
        std::optional<OutputFile> made;
        makeRemovedOnStop(job.nativeTemporary, [&] { made.emplace(job.temporary, false); });
        OutputFile& output = *made;
        int status;
        try {
            status = convertMemberRecords(run, job, output, lane.storage);
        } catch (const FileError& error) {
            // A failed write left the file whole records long: kept, as the
            // output of a single file is.
            status = memberFailed(job.output, error.message());
        }
        output.close();
        temporary.keep();
        return status;
    } catch (const FileError& error) {
        if (error.file() == job.temporary && error.reason() == std::errc::too_many_symbolic_link_levels)
            return memberFailed(job.output, quotedName(job.temporary) + kThroughLink);
        return memberFailed(error.file() == job.temporary ? job.output : error.file(), error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        return memberFailed(job.output, error.code().message());
    } catch (const std::bad_alloc&) {
        return memberFailed(job.filing.label, std::make_error_code(std::errc::not_enough_memory).message());
    }
}

}  // namespace

int convertIntoFolder(const ArchiveRun& run, const std::vector<PlannedMember>& planned,
                      const std::vector<const PlannedMember*>& converted) {
    if (refuseFolderRun(run, planned, converted)) return kExitFileError;
    if (const std::error_code error = makeFolders(native::pathOf(run.outputPath))) {
        reportProblem(run.outputPath, error.message());
        return kExitFileError;
    }
    const std::vector<std::uint64_t> sizes = run.sizesOf(converted);
    const std::vector<std::size_t> order = dealtTo(run.share, largestFirst(sizes), sizes);
    run.countToDo(sizes, order);
    const TemporaryFilesRemovedOnStop removedOnStop;
    std::vector<Lane> lanes(run.runner.lanesFor(order.size()));
    return run.runner.runConcurrently(order, [&](std::size_t job, unsigned lane) {
        const int status = convertMember(run, *converted[job], makeJob(run, *converted[job]), lanes[lane]);
        run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
        return status;
    });
}

}  // namespace trovek
