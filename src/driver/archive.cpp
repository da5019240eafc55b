#include "driver/archive.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <queue>
#include <string_view>
#include <system_error>
#include <thread>

#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/output_name.h"
#include "engine/convert.h"
#include "textio/block_size.h"
#include "textio/file_error.h"
#include "textio/native_file.h"
#include "textio/output.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <process.h>
#include <wchar.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

// ---- Names ----------------------------------------------------------------

bool isControlByte(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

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

// Why a member's name cannot be a path inside the output folder, if so.
std::optional<std::string_view> nameRefusal(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isControlByte)) return "name holds a control byte; member passed over";
    if (!isUtf8(name)) return "name is not valid UTF-8; member passed over";
    if (name.front() == '/') return "absolute name, outside the output folder; member passed over";
    if (name.find(':') != std::string_view::npos)
        return "name holds a colon (a drive letter or a stream); member passed over";
    if (name.find('\\') != std::string_view::npos) return "name holds a backslash; member passed over";
    for (const std::string_view part : partsOf(name)) {
        if (part == "..") return "name holds a \"..\" part, outside the output folder; member passed over";
        if (part.back() == '.' || part.back() == ' ')
            return "name has a part ending in a full stop or space, which Windows drops; member passed over";
    }
    return std::nullopt;
}

// Why a member is passed over, if it is.
std::optional<std::string> memberRefusal(const ZipMember& member) {
    if (member.link) return "a symbolic link; member passed over";
    if (const std::optional<std::string_view> refusal = nameRefusal(member.name)) return std::string(*refusal);
    if (member.encrypted()) return "encrypted, which is not read; member passed over";
    if (member.method != 0 && member.method != 8)
        return "compression method " + std::to_string(member.method) +
               " is not read (only stored and deflated); member passed over";
    return std::nullopt;
}

// "2026/./a.1.FEC" -> "2026/a.1.csv".
std::string outputFor(std::string_view name) {
    std::string output;
    for (const std::string_view part : partsOf(name)) output.append(output.empty() ? "" : "/").append(part);
    output.resize(output.size() - kInputExtension.size());
    return output.append(kOutputExtension);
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
            plan.output = outputFor(member.name);
        planned.push_back(std::move(plan));
    }
    return planned;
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

namespace {

// ---- The run ---------------------------------------------------------------

// The archive, its directory, and what the run counts for a progress line.
struct ArchiveRun {
    const InputFile& archive;
    const FileBytes& bytes;
    const std::vector<ZipMember>& members;
    ArchiveProgress& progress;
    unsigned threads;  // at most, members converting at once
    Share share;

    // A message about the run as a whole, which one share gives for all.
    void reportForRun(std::string_view file, std::string_view reason) const {
        if (share.index == 0) reportProblem(file, reason);
    }

    // "day.zip: 2026/a.1.fec": what messages about a member name, each name
    // quoted apart, as a message quotes a file's.
    std::string label(std::size_t member) const {
        return quotedName(archive.name()) + ": " + quotedName(members[member].name);
    }
};

// What one member's conversion needs to know.
struct Job {
    const ZipMember* member = nullptr;
    std::string label;      // "day.zip: 2026/a.1.fec"
    std::string output;     // "day/2026/a.1.csv", its CSV file as the user names it
    std::string temporary;  // where that file is written until it is whole
    std::filesystem::path nativeOutput, nativeTemporary;
};

// `relative` inside `folder`, as the user would write it.
std::string inside(const std::string& folder, const std::string& relative) {
#ifdef _WIN32
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
#else
    const bool separated = !folder.empty() && folder.back() == '/';
#endif
    return separated ? folder + relative : folder + "/" + relative;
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
std::vector<Job> makeJobs(const ArchiveRun& run, const std::vector<PlannedMember>& planned,
                          const std::string& outputPath) {
    const std::string temporaryPrefix = ".trovek-" + std::to_string(processId()) + "-";
    std::vector<Job> jobs;
    for (const PlannedMember& plan : planned) {
        if (!plan.refusal.empty()) continue;
        Job job;
        job.member = &run.members[plan.member];
        job.label = run.label(plan.member);
        job.output = inside(outputPath, plan.output);
        const std::string folder = plan.output.substr(0, plan.output.rfind('/') + 1);
        job.temporary = inside(outputPath, folder + temporaryPrefix + std::to_string(jobs.size()));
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
        reportProblem(run.label(plan.member), plan.refusal);
        status = kExitFileError;
    }
    return status;
}

// Why an existing file must not be replaced by a member's output, if so.
std::optional<std::string_view> existingOutputRefusal(const std::optional<native::FileId>& archiveId,
                                                      const Job& job) {
    if (archiveId && native::fileIdOf(job.output) == archiveId)
        return "is the archive being converted; refusing to overwrite it";
    if (isExistingInputFile(job.output)) return "links to a .fec file; refusing to write CSV over it";
    return std::nullopt;
}

// Reports every reason not to write into the output folder at all; true if
// there is one. Nothing has been written yet.
bool refuseFolderRun(const ArchiveRun& run, const std::string& outputPath, const std::vector<PlannedMember>& planned,
                     const std::vector<Job>& jobs) {
    bool refused = false;
    for (const OutputClash& clash : findClashes(planned)) {
        const std::string first = quotedName(run.members[clash.first].name);
        const std::string second = quotedName(run.members[clash.second].name);
        const std::string output = quotedName(inside(outputPath, clash.output));
        run.reportForRun(run.archive.name(),
                      clash.asFolder ? "member " + first + " would be written to " + output + ", where member " +
                                           second + " needs a folder; nothing converted"
                                     : "members " + first + " and " + second + " would both be written to " + output +
                                           "; nothing converted");
        refused = true;
    }
    const std::optional<native::FileId> archiveId = run.archive.fileId();
    for (const Job& job : jobs) {
        if (const std::optional<std::string_view> refusal = existingOutputRefusal(archiveId, job)) {
            run.reportForRun(job.output, std::string(*refusal) + "; nothing converted");
            refused = true;
        }
    }
    return refused;
}

// A source that counts the bytes it hands out, for the progress line.
class CountingSource final : public ByteSource {
public:
    CountingSource(ByteSource& source, std::atomic<std::uint64_t>& count) : source_(source), count_(count) {}
    std::size_t readSome(char* destination, std::size_t capacity) override {
        const std::size_t read = source_.readSome(destination, capacity);
        count_.fetch_add(read, std::memory_order_relaxed);
        return read;
    }

private:
    ByteSource& source_;
    std::atomic<std::uint64_t>& count_;
};

// Converts one member's records into `output` on this thread. A fault in the
// member's data (or a line longer than memory allows) is reported here and
// ends the member with the whole records before it written, as a file whose
// read fails does; a failed write is thrown. `storage` is the last reader's
// buffer, handed on to the next.
int convertRecords(const ArchiveRun& run, const Job& job, ByteSink& output, AlignedBytes& storage) {
    ZipMemberSource member(run.bytes, *job.member, job.label);
    CountingSource counted(member, run.progress.bytesDone);
    BlockReader reader(counted, kBlockSize, std::move(storage));
    const auto onMalformed = [&job](std::uint64_t lineNumber) {
        reportProblem(job.label, malformedLineReason(lineNumber));
    };
    try {
        const ConversionReport report = convert(reader, output, 1, onMalformed);
        storage = reader.takeStorage();
        return report.skippedLines == 0 ? 0 : kExitSkippedLines;
    } catch (const FileError& error) {
        if (error.file() != job.label) throw;
        reportProblem(error.file(), error.message());
    } catch (const std::bad_alloc&) {
        reportProblem(job.label, std::make_error_code(std::errc::not_enough_memory).message());
    }
    return kExitFileError;
}

// ---- Standard output --------------------------------------------------------

// Every member's records onto standard output, in directory order.
int convertToStandardOutput(const ArchiveRun& run, const std::vector<Job>& jobs) {
    OutputFile output(native::kStandardOutput, std::string(kStandardOutputName));
    AlignedBytes storage;
    int status = 0;
    try {
        for (const Job& job : jobs) {
            { const SafePoint betweenMembers; }
            status = worseStatus(status, convertRecords(run, job, output, storage));
            run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
        }
        output.close();
    } catch (const FileError& error) {
        // Every member after would fail alike. When the reader has gone
        // (`trovek day.zip - | head`), end as quietly as SIGPIPE would.
        if (error.reason() != std::errc::broken_pipe) reportProblem(error.file(), error.message());
        return kExitFileError;
    }
    return status;
}

// ---- Into a folder ----------------------------------------------------------

// The files being written under temporary names, one slot per thread, for a
// signal to remove before the process ends. The handler touches nothing but
// lock-free atomics and unlink(), which are safe there; the names belong to
// the run's jobs, which outlive every thread that registers one.
using NativeChar = std::filesystem::path::value_type;
// Slots for this many threads; inflating members in parallel gains nothing
// beyond what the disks can feed long before.
constexpr unsigned kMaxThreads = 64;
std::atomic<const NativeChar*> temporaryFiles[kMaxThreads];
static_assert(std::atomic<const NativeChar*>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void removeFile(const NativeChar* name) {
#ifdef _WIN32
    ::_wunlink(name);
#else
    ::unlink(name);
#endif
}

// The stop request comes first. Where the process is at a safe point it
// raises the signal again, which ends the process once the handler returns,
// after the files are gone; a request held for later is on record before a
// slot is read, so a thread that registers a file later sees it (see
// convertMember). On Windows a file still open cannot be removed, and the
// signal's default action ends the process at once: what was being written
// stays under its temporary name.
extern "C" void stopAndRemoveTemporaries(int signal) {
    requestStop(signal);
    for (std::atomic<const NativeChar*>& slot : temporaryFiles)
        if (const NativeChar* name = slot.load()) removeFile(name);
}

// While it lives, a stop signal also removes the temporary files.
class TemporaryFilesRemovedOnStop {
public:
    TemporaryFilesRemovedOnStop() { installStopHandler(stopAndRemoveTemporaries); }
    ~TemporaryFilesRemovedOnStop() { installInterruptHandlers(); }
    TemporaryFilesRemovedOnStop(const TemporaryFilesRemovedOnStop&) = delete;
    TemporaryFilesRemovedOnStop& operator=(const TemporaryFilesRemovedOnStop&) = delete;
};

// A member's file under its temporary name, registered in a slot for the
// stop path; keep() gives it its final name, and one not kept is removed.
class TemporaryFile {
public:
    TemporaryFile(std::atomic<const NativeChar*>& slot, const Job& job) : slot_(slot), job_(job) {
        slot_.store(job_.nativeTemporary.c_str());
    }
    ~TemporaryFile() {
        if (!kept_) remove();
        slot_.store(nullptr);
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
    std::atomic<const NativeChar*>& slot_;
    const Job& job_;
    bool kept_ = false;
};

// What a converting thread keeps from member to member.
struct Worker {
    std::atomic<const NativeChar*>& slot;
    AlignedBytes storage;
};

// A member that failed: reported, unless a stop request brought the failure
// about (its temporary file removed under it), and then the process ends
// here.
int memberFailed(std::string_view file, std::string_view reason) {
    if (stopRequested()) {
        const SafePoint stop;
    }
    reportProblem(file, reason);
    return kExitFileError;
}

// Converts one member into its own file; returns its exit status.
int convertMember(const ArchiveRun& run, const Job& job, Worker& worker) {
    try {
        if (const std::error_code error = makeFolders(job.nativeOutput.parent_path()))
            throw std::filesystem::filesystem_error("", job.nativeOutput.parent_path(), error);
        TemporaryFile temporary(worker.slot, job);
        OutputFile output(job.temporary);
        // A stop requested since this thread's last safe point has missed
        // this file: it goes before the process ends.
        if (stopRequested()) {
            temporary.remove();
            const SafePoint stop;
        }
        int status;
        try {
            status = convertRecords(run, job, output, worker.storage);
        } catch (const FileError& error) {
            // A failed write left the file whole records long: kept, as the
            // output of a single file is.
            status = memberFailed(job.output, error.message());
        }
        output.close();
        temporary.keep();
        return status;
    } catch (const FileError& error) {
        return memberFailed(error.file() == job.temporary ? job.output : error.file(), error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        return memberFailed(job.output, error.code().message());
    } catch (const std::bad_alloc&) {
        return memberFailed(job.label, std::make_error_code(std::errc::not_enough_memory).message());
    }
}

// Converts every job on up to run.threads threads, each taking the
// next job in turn; returns the worst status.
int convertConcurrently(const ArchiveRun& run, const std::vector<Job>& jobs) {
    std::vector<int> statuses(jobs.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&](unsigned slot) {
        Worker worker{temporaryFiles[slot], {}};
        for (;;) {
            { const SafePoint betweenMembers; }
            const std::size_t job = next.fetch_add(1);
            if (job >= jobs.size()) return;
            statuses[job] = convertMember(run, jobs[job], worker);
            run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const auto threads = static_cast<unsigned>(
        std::min<std::size_t>({run.threads, jobs.size(), std::size_t{kMaxThreads}}));
    std::vector<std::thread> helpers;
    try {
        for (unsigned slot = 1; slot < threads; ++slot) helpers.emplace_back(work, slot);
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one convert every member.
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    return std::accumulate(statuses.begin(), statuses.end(), 0, worseStatus);
}

// The jobs dealt to `share`, from jobs sorted largest first: each goes to
// the share with the fewest bytes so far (the lowest-numbered of those tied),
// which every share works out alike.
std::vector<Job> jobsOfShare(std::vector<Job> jobs, Share share) {
    if (share.count == 1) return jobs;
    // Shares beyond the number of jobs are never dealt one.
    const std::uint64_t shares = std::min<std::uint64_t>(share.count, jobs.size());
    using Load = std::pair<std::uint64_t, std::uint64_t>;  // bytes so far, share
    std::priority_queue<Load, std::vector<Load>, std::greater<>> loads;
    for (std::uint64_t index = 0; index < shares; ++index) loads.emplace(0, index);
    std::vector<Job> own;
    for (Job& job : jobs) {
        const auto [bytes, index] = loads.top();
        loads.pop();
        loads.emplace(bytes + job.member->size, index);
        if (index == share.index) own.push_back(std::move(job));
    }
    return own;
}

void countToDo(ArchiveProgress& progress, const std::vector<Job>& jobs) {
    progress.members = jobs.size();
    progress.bytes = std::accumulate(jobs.begin(), jobs.end(), std::uint64_t{0},
                                     [](std::uint64_t sum, const Job& job) { return sum + job.member->size; });
}

// Every member of the run's share into its own file in the folder `outputPath`.
int convertIntoFolder(const ArchiveRun& run, const std::vector<PlannedMember>& planned, std::vector<Job> jobs,
                      const std::string& outputPath) {
    if (refuseFolderRun(run, outputPath, planned, jobs)) return kExitFileError;
    if (const std::error_code error = makeFolders(native::pathOf(outputPath))) {
        reportProblem(outputPath, error.message());
        return kExitFileError;
    }
    // The largest first, so that no thread starts a long member while the others end.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.member->size > b.member->size; });
    jobs = jobsOfShare(std::move(jobs), run.share);
    countToDo(run.progress, jobs);
    const TemporaryFilesRemovedOnStop removedOnStop;
    return convertConcurrently(run, jobs);
}

// Reports why nothing may be written to `outputPath`, if so: a file that is
// not a folder, or standard output when it is the archive.
bool refuseDestination(const ArchiveRun& run, const std::string& outputPath) {
    const InputFile& archive = run.archive;
    if (outputPath == kStandardStream) {
        const std::optional<native::FileId> archiveId = archive.fileId();
        if (!archiveId || archiveId != native::fileIdOf(native::kStandardOutput)) return false;
        run.reportForRun(kStandardOutputName, kOutputIsTheInput);
        return true;
    }
    std::error_code error;
    const std::filesystem::file_status folder = std::filesystem::status(native::pathOf(outputPath), error);
    if (!std::filesystem::exists(folder) || std::filesystem::is_directory(folder)) return false;
    run.reportForRun(outputPath, "exists and is not a folder");
    return true;
}

int convertMembers(InputFile& archive, const std::string& outputPath, ArchiveProgress& progress, unsigned threads,
                   Share share) {
    const FileBytes bytes(archive);
    const std::vector<ZipMember> members = readZipDirectory(bytes, archive.name());
    const ArchiveRun run{archive, bytes, members, progress, std::max(threads, 1u), share};
    const std::vector<PlannedMember> planned = planMembers(members);
    if (planned.empty()) {
        run.reportForRun(archive.name(), "no .fec member in the archive");
        return kExitFileError;
    }
    if (refuseDestination(run, outputPath)) return kExitFileError;
    const int status = reportRefusals(run, planned);
    std::vector<Job> jobs = makeJobs(run, planned, outputPath);
    if (jobs.empty()) return status;
    if (outputPath == kStandardStream) {
        countToDo(progress, jobs);
        return worseStatus(status, convertToStandardOutput(run, jobs));
    }
    return worseStatus(status, convertIntoFolder(run, planned, std::move(jobs), outputPath));
}

}  // namespace

int convertArchive(InputFile& archive, const std::string& outputPath, unsigned threads, Share share,
                   ArchiveProgress* progress) {
    ArchiveProgress unwatched;
    try {
        return convertMembers(archive, outputPath, progress != nullptr ? *progress : unwatched, threads, share);
    } catch (const FileError& error) {
        // The archive's directory could not be read.
        reportProblem(error.file(), error.message());
        return kExitFileError;
    }
}

}  // namespace trovek
