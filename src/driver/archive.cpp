#include "driver/archive.h"

#include <algorithm>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>

#include "driver/conversion.h"
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "driver/naming.h"
#include "driver/refusal.h"
#include "textio/block_size.h"
#include "textio/file_error.h"
#include "textio/native_file.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

// Why a member is passed over, if it is.
std::optional<std::string> memberRefusal(const ZipMember& member) {
    if (member.link) return "a symbolic link; member passed over";
    if (const std::optional<std::string_view> refusal = memberNameRefusal(member.name)) return std::string(*refusal);
    if (member.encrypted()) return "encrypted, which is not read; member passed over";
    if (member.method != kStoredMethod && member.method != kDeflatedMethod)
        return "compression method " + std::to_string(member.method) +
               " is not read (only stored and deflated); member passed over";
    return std::nullopt;
}

}  // namespace

std::vector<PlannedMember> planMembers(const std::vector<ZipMember>& members) {
    std::vector<PlannedMember> planned;
    for (std::size_t index = 0; index < members.size(); ++index) {
        const ZipMember& member = members[index];
        if (member.folder() || !hasInputExtension(member.name)) continue;
        PlannedMember plan{index, {}, {}};
        if (std::optional<std::string> refusal = memberRefusal(member))
            plan.refusal = std::move(*refusal);
        else
            plan.output = memberOutputFor(member.name);
        planned.push_back(std::move(plan));
    }
    return planned;
}

std::vector<std::optional<std::size_t>> overlapsAmong(const std::vector<ByteSpan>& spans) {
    std::vector<std::size_t> byBegin(spans.size());
    std::iota(byBegin.begin(), byBegin.end(), std::size_t{0});
    std::sort(byBegin.begin(), byBegin.end(),
              [&spans](std::size_t a, std::size_t b) { return spans[a].begin < spans[b].begin; });
    // A span that starts before the furthest end so far overlaps the span of
    // that end; and a span overlapped only by later ones is that span then.
    std::vector<std::optional<std::size_t>> overlaps(spans.size());
    std::optional<std::size_t> furthest;
    for (const std::size_t span : byBegin) {
        if (furthest && spans[span].begin < spans[*furthest].end) {
            overlaps[span] = *furthest;
            if (!overlaps[*furthest]) overlaps[*furthest] = span;
        }
        if (!furthest || spans[span].end > spans[*furthest].end) furthest = span;
    }
    return overlaps;
}

void refuseOverlappingMembers(NamedInput& archive, std::vector<PlannedMember>& planned) {
    std::vector<ByteSpan> spans;
    std::vector<PlannedMember*> spanned;
    for (PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) continue;
        // A local header read for each: a stop request ends the run here.
        endIfStopHeld();
        if (const std::optional<ByteSpan> span = archive.memberSpan(plan.member)) {
            spans.push_back(*span);
            spanned.push_back(&plan);
        }
    }
    const std::vector<std::optional<std::size_t>> overlaps = overlapsAmong(spans);
    for (std::size_t span = 0; span < spans.size(); ++span) {
        if (!overlaps[span]) continue;
        const std::string other = quotedName(archive.members()[spanned[*overlaps[span]]->member].name);
        spanned[span]->output.clear();
        spanned[span]->refusal = "its data overlaps the data or local header of member " + other +
                                 ", as in a zip bomb; member passed over";
    }
}

std::vector<OutputClash> findClashes(const std::vector<PlannedMember>& planned) {
    // By folded name: the first member to write that file, or to need that folder.
    std::map<std::string, const PlannedMember*> files, folders;
    std::vector<OutputClash> clashes;
    for (const PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) continue;
        const auto [file, added] = files.try_emplace(asciiFolded(plan.output), &plan);
        if (!added) clashes.push_back({file->second->member, plan.member, file->second->output, false});
        for (std::size_t slash = plan.output.find('/'); slash != std::string::npos;
             slash = plan.output.find('/', slash + 1))
            folders.try_emplace(asciiFolded(std::string_view(plan.output).substr(0, slash)), &plan);
    }
    for (const auto& [name, writer] : files)
        if (const auto folder = folders.find(name); folder != folders.end())
            clashes.push_back({writer->member, folder->second->member, writer->output, true});
    return clashes;
}

void ArchiveRun::reportForRun(std::string_view file, std::string_view reason) const {
    if (share.index == 0) reportProblem(file, reason);
}

void ArchiveRun::countToDo(const std::vector<MemberJob>& jobs, const std::vector<std::size_t>& order) const {
    progress.members = order.size();
    progress.bytes = std::accumulate(order.begin(), order.end(), std::uint64_t{0},
                                     [&jobs](std::uint64_t sum, std::size_t job) {
                                         return sum + jobs[job].filing.size.value_or(0);
                                     });
}


int convertMemberRecords(const ArchiveRun& run, const MemberJob& job, ByteSink& output, AlignedBytes& storage) {
    const std::string& label = job.filing.label;
    const std::unique_ptr<ByteSource> member = job.filing.open();
    CountingSource counted(*member, run.progress.bytesDone);
    BlockReader reader(counted, kBlockSize, std::move(storage));
    try {
        // Members convert one per thread: the runner runs several at once.
        const ConversionReport report = convertFiling(reader, output, label, 1, run.only);
        storage = reader.takeStorage();
        return statusOf(report);
    } catch (const FileError& error) {
        if (error.file() != label) throw;
        reportProblem(error.file(), error.message());
    } catch (const std::bad_alloc&) {
        reportProblem(label, std::make_error_code(std::errc::not_enough_memory).message());
    }
    return kExitFileError;
}

namespace {

unsigned long processId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// The converted members' jobs, in directory order. A temporary name is
// hidden, short whatever the member's name, and unique to this process and
// member.
std::vector<MemberJob> makeJobs(const ArchiveRun& run, const std::vector<PlannedMember>& planned) {
    const std::string temporaryPrefix = ".trovek-" + std::to_string(processId()) + "-";
    std::vector<MemberJob> jobs;
    for (const PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) continue;
        MemberJob job{run.archive.member(plan.member), inside(run.outputPath, plan.output), {}, {}, {}};
        const std::string folder = plan.output.substr(0, plan.output.rfind('/') + 1);
        job.temporary = inside(run.outputPath, folder + temporaryPrefix + std::to_string(jobs.size()));
        job.nativeOutput = native::pathOf(job.output);
        job.nativeTemporary = native::pathOf(job.temporary);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Refused members are the plan's, not a share's: share 0 reports them and
// takes their status.
int reportRefusals(const ArchiveRun& run, const std::vector<PlannedMember>& planned) {
    if (run.share.index != 0) return 0;
    int status = 0;
    for (const PlannedMember& plan : planned) {
        if (plan.refusal.empty()) continue;
        reportProblem(run.archive.memberLabel(plan.member), plan.refusal);
        status = kExitFileError;
    }
    return status;
}

int convertMembers(const ArchiveRun& run) {
    std::vector<PlannedMember> planned = planMembers(run.archive.members());
    if (planned.empty()) {
        run.reportForRun(run.archive.file().name(), "no .fec member in the archive");
        return kExitFileError;
    }
    if (const auto refusal = outputRefusal(OutputKind::folder, run.outputPath, run.archive.file().fileId())) {
        run.reportForRun(run.outputPath == kStandardStream ? kStandardOutputName : run.outputPath, *refusal);
        return kExitFileError;
    }
    refuseOverlappingMembers(run.archive, planned);
    const int status = reportRefusals(run, planned);
    const std::vector<MemberJob> jobs = makeJobs(run, planned);
    if (jobs.empty()) return status;
    if (run.outputPath == kStandardStream) return worseStatus(status, convertToStandardOutput(run, jobs));
    return worseStatus(status, convertIntoFolder(run, planned, jobs));
}

}  // namespace

int convertArchive(const Command& command, NamedInput& input) {
    // A zip archive's directory is at its end.
    if (!input.file().isRegularFile())
        throw FileError(input.file().name(), "a zip archive is read from a file, not a pipe: name the archive's file");
    const std::string folder = command.output ? *command.output : archiveFolderFor(command.input);
    installInterruptHandlers();
    ArchiveProgress progress;
    const ProgressLine line(progressWanted(folder == kStandardStream), [&progress] { return progress.snapshot(); });
    const ArchiveRun run{input, folder, command.forPrograms.share.value_or(Share{}),
                         JobRunner(command.forPrograms.threads), progress,
                         command.only ? &*command.only : nullptr};
    try {
        return convertMembers(run);
    } catch (const FileError& error) {
        // The archive's directory could not be read.
        reportProblem(error.file(), error.message());
        return kExitFileError;
    }
}

}  // namespace trovek
