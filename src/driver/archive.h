// Converting a zip archive: every member whose name ends in .fec (any case)
// into its own CSV file in an output folder, at the member's own path with
// its last extension made .csv (driver/archive_to_folder.cpp), or every
// member's records onto standard output, one member after another in
// archive order (driver/archive_to_stdout.cpp).
//
// Nothing is ever written outside the output folder: a member whose name
// cannot be a path inside it (driver/naming.h), and a member that is a
// symbolic link, is passed over with a message; so are encrypted members,
// methods other than stored and deflated, and members whose bytes overlap.
// Two members that would write the same file (names equal but for case
// included, Unicode's too), one member's file
// where another needs a folder, and an existing output that is the archive
// itself or a filing (driver/refusal.h) refuse the whole run before anything
// is written.
//
// A member whose data is corrupt, or whose output could not be written
// whole, keeps the whole records converted before the fault, as a single
// file does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/filings.h"
#include "driver/job_runner.h"
#include "driver/progress.h"
#include "textio/aligned_buffer.h"
#include "textio/output.h"
#include "textio/zip_archive.h"

namespace trovek {

// What the run makes of one .fec member, from its directory entry alone.
struct PlannedMember {
    std::size_t member = 0;  // its index in the directory
    std::string output;      // its CSV file, relative to the output folder, '/' between parts; empty when refused
    std::string refusal;     // why it is passed over; empty when it is converted
};

// Every member whose name ends in .fec, in directory order; folders and
// other members are left out.
std::vector<PlannedMember> planMembers(const std::vector<ZipMember>& members);

// For each span, the index of another span it shares a byte with, if any:
// one sort, then one pass.
std::vector<std::optional<std::size_t>> overlapsAmong(const std::vector<ByteSpan>& spans);

// Refuses every member to be converted whose bytes (local header, name,
// extra field and data) overlap another's: no archive that a zip tool wrote
// holds such members, and a zip bomb makes thousands of entries share one
// member's data, so that a small archive writes gigabytes.
void refuseOverlappingMembers(NamedInput& archive, std::vector<PlannedMember>& planned);

// Two members whose outputs cannot both be written: the same file, or a file
// (the first's) where the second needs a folder.
struct OutputClash {
    std::size_t first = 0;   // directory indices
    std::size_t second = 0;
    std::string output;      // the first's output, relative to the output folder
    bool asFolder = false;   // the second needs `output` as a folder

    bool operator==(const OutputClash&) const = default;
};

// The clashes among the planned members that are converted, compared as
// Windows compares names (caseFolded, driver/naming.h).
std::vector<OutputClash> findClashes(const std::vector<PlannedMember>& planned);

// How far a run has come, counted by its threads for a progress line drawn on
// another: the totals are set once the run has decided what it converts.
struct ArchiveProgress {
    std::atomic<std::uint64_t> members{0};      // members to convert
    std::atomic<std::uint64_t> bytes{0};        // their uncompressed size
    std::atomic<std::uint64_t> membersDone{0};  // converted, or given up after a fault
    std::atomic<std::uint64_t> bytesDone{0};    // uncompressed bytes converted so far

    Progress snapshot() const {
        return Progress{bytesDone.load(std::memory_order_relaxed), bytes.load(std::memory_order_relaxed),
                        membersDone.load(std::memory_order_relaxed), members.load(std::memory_order_relaxed)};
    }
};

// One member's conversion.
struct MemberJob {
    Filing filing;          // labelled "day.zip: 2026/a.1.fec"
    std::string output;     // "day/2026/a.1.csv", its CSV file as the user names it
    std::string temporary;  // where that file is written until it is whole
    std::filesystem::path nativeOutput, nativeTemporary;
};

// The archive, what the command asks of it, and what the run counts.
struct ArchiveRun {
    NamedInput& archive;
    const std::string& outputPath;  // the folder, or "-"
    Share share;
    JobRunner runner;
    ArchiveProgress& progress;
    const KindPatterns* only;  // the kinds kept; none: every kind

    // A message about the run as a whole, which one share gives for all.
    void reportForRun(std::string_view file, std::string_view reason) const;
    // The uncompressed sizes of the converted members.
    std::vector<std::uint64_t> sizesOf(const std::vector<const PlannedMember*>& converted) const;
    void countToDo(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order) const;
};

// A converted member's job, made when its turn comes: a run holds its plan
// alone for every member, a job for each member converting.
MemberJob makeJob(const ArchiveRun& run, const PlannedMember& plan);

// Converts one member's records into `output` on this thread. A fault in the
// member's data (or a line longer than memory allows) is reported here and
// ends the member with the whole records before it written, as a file whose
// read fails does; a failed write is thrown. `storage` is the last reader's
// buffer, handed on to the next.
int convertMemberRecords(const ArchiveRun& run, const MemberJob& job, ByteSink& output, AlignedBytes& storage);

// The modes' own parts, after the run's plan is made and its refused members
// told: `converted` are the converted members' plans, in directory order.
int convertToStandardOutput(const ArchiveRun& run, const std::vector<const PlannedMember*>& converted);
int convertIntoFolder(const ArchiveRun& run, const std::vector<PlannedMember>& planned,
                      const std::vector<const PlannedMember*>& converted);

}  // namespace trovek
