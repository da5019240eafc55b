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
    planned.reserve(members.size());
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
    // Every converted member's folded output in one string, and the members
    // sorted by it: outputs alike are neighbours, and the outputs below a
    // folder follow one another. Memory linear in the names, whatever their
    // depth: no folder's name is kept apart.
    struct Output {
        std::size_t at, length;
        const PlannedMember* plan;
    };
    std::string folded;
    std::vector<Output> outputs;
    for (const PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) continue;
        const std::string name = caseFolded(plan.output);
        outputs.push_back({folded.size(), name.size(), &plan});
        folded += name;
    }
    const auto nameOf = [&folded](const Output& output) {
        return std::string_view(folded).substr(output.at, output.length);
    };
    // Stable: of the members that write one file, the first in the directory leads.
    std::stable_sort(outputs.begin(), outputs.end(),
                     [&nameOf](const Output& a, const Output& b) { return nameOf(a) < nameOf(b); });

    std::vector<OutputClash> clashes, asFolders;
    for (std::size_t first = 0, next; first < outputs.size(); first = next) {
        const PlannedMember& writer = *outputs[first].plan;
        for (next = first + 1; next < outputs.size() && nameOf(outputs[next]) == nameOf(outputs[first]); ++next)
            clashes.push_back({writer.member, outputs[next].plan->member, writer.output, false});
        // The first output below this file's name as a folder, if any.
        const std::string below = std::string(nameOf(outputs[first])) + '/';
        const auto needer = std::lower_bound(outputs.begin() + static_cast<std::ptrdiff_t>(next), outputs.end(),
                                             below, [&nameOf](const Output& output, const std::string& name) {
                                                 return nameOf(output) < name;
                                             });
        if (needer != outputs.end() && nameOf(*needer).starts_with(below))
            asFolders.push_back({writer.member, needer->plan->member, writer.output, true});
    }
    // Told in directory order, then the folders needed, by name.
    std::sort(clashes.begin(), clashes.end(),
              [](const OutputClash& a, const OutputClash& b) { return a.second < b.second; });
    clashes.insert(clashes.end(), asFolders.begin(), asFolders.end());
    return clashes;
}

void ArchiveRun::reportForRun(std::string_view file, std::string_view reason) const {
    if (share.index == 0) reportProblem(file, reason);
}

void ArchiveRun::countToDo(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order) const {
    progress.members = order.size();
    progress.bytes = std::accumulate(order.begin(), order.end(), std::uint64_t{0},
                                     [&sizes](std::uint64_t sum, std::size_t job) { return sum + sizes[job]; });
}

std::vector<std::uint64_t> ArchiveRun::sizesOf(const std::vector<const PlannedMember*>& converted) const {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(converted.size());
    for (const PlannedMember* plan : converted) sizes.push_back(archive.members()[plan->member].size);
    return sizes;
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

}  // namespace

// A temporary name is hidden, short whatever the member's name, and unique
// to this process and member.
MemberJob makeJob(const ArchiveRun& run, const PlannedMember& plan) {
    MemberJob job{run.archive.member(plan.member), inside(run.outputPath, plan.output), {}, {}, {}};
    const std::string folder = plan.output.substr(0, plan.output.rfind('/') + 1);
    job.temporary =
        inside(run.outputPath, folder + ".trovek-" + std::to_string(processId()) + "-" + std::to_string(plan.member));
    job.nativeOutput = native::pathOf(job.output);
    job.nativeTemporary = native::pathOf(job.temporary);
    return job;
}

namespace {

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
    std::vector<PlannedMember> planned;
    {
        // Planning writes nothing, so a stop request ends it at once.
        const SafePoint planning;
        planned = planMembers(run.archive.members());
    }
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
    std::vector<const PlannedMember*> converted;
    for (const PlannedMember& plan : planned)
        if (plan.refusal.empty()) converted.push_back(&plan);
    if (converted.empty()) return status;
    if (run.outputPath == kStandardStream) return worseStatus(status, convertToStandardOutput(run, converted));
    return worseStatus(status, convertIntoFolder(run, planned, converted));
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
