// Converting a zip archive: every member whose name ends in .fec (any case)
// into its own CSV file in an output folder, at the member's own path with
// its last extension made .csv, or every member's records onto standard
// output, one member after another in archive order.
//
// Nothing is ever written outside the output folder: a member whose name is
// absolute, holds a drive letter or colon, a backslash, a ".." part, a part
// ending in a full stop or space (which Windows drops), a control byte or
// bytes that are not UTF-8, and a member that is a symbolic link, is passed
// over with a message; so are encrypted members and methods other than
// stored and deflated. Two members that would write the same file (names
// equal but for ASCII case included), one member's file where another needs
// a folder, and an existing output that is the archive itself or resolves to
// a .fec file refuse the whole run before anything is written.
//
// Members convert concurrently, each read, inflated and converted by one
// thread, largest first, in a few MiB per thread whatever the archive's size.
// Each output is written under a hidden temporary name in its own folder and
// renamed to its final name when whole, so no half member is ever left under
// its final name, not even by a signal, which also removes the temporary
// files (not on Windows, which cannot remove a file still open). A member
// whose data is corrupt, or whose output could not be written whole, keeps
// the whole records converted before the fault, as a single file does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/progress.h"
#include "textio/input_file.h"
#include "textio/zip_archive.h"

namespace trovek {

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

// One of `count` parts of a run into a folder, for programs that spread an
// archive over several processes or machines: every share plans the whole
// run alike (outputs, refusals, clashes), and converts only the members dealt
// to it. Members are dealt largest first, each to the share with the fewest
// bytes so far, so that shares take about the same time; together the shares
// write what one whole run writes. The plan's messages (refused members, and
// what refuses the whole run) are share 0's; a refused run ends every share
// with status 1. A fault reading the archive's directory is reported by each
// share that meets it, since none of them can tell whether the others did.
struct Share {
    std::uint64_t index = 0;  // from 0 to count - 1
    std::uint64_t count = 1;
};

// `archive` is a regular file, already recognised as a zip archive;
// `outputPath` is the output folder (created if missing) or "-" (then the
// whole run, one share). Reports every problem itself, naming the archive and
// the member, and returns the exit status: the worst of the members' (1,
// then 2, then 0). Members convert on up to `threads` threads. `progress`, if
// given, is kept up to date while the run goes on.
int convertArchive(InputFile& archive, const std::string& outputPath, unsigned threads, Share share = {},
                   ArchiveProgress* progress = nullptr);

// What the run makes of one .fec member, from its directory entry alone.
struct PlannedMember {
    std::size_t member = 0;  // its index in the directory
    std::string output;      // its CSV file, relative to the output folder, '/' between parts; empty when refused
    std::string refusal;     // why it is passed over; empty when it is converted
};

// Every member whose name ends in .fec, in directory order; folders and
// other members are left out.
std::vector<PlannedMember> planMembers(const std::vector<ZipMember>& members);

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
// Windows compares names: ASCII letters in either case alike.
std::vector<OutputClash> findClashes(const std::vector<PlannedMember>& planned);

}  // namespace trovek
