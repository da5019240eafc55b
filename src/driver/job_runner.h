// The job runner: runs a run's conversions on the processors this process
// may use, and decides every conversion's threads, the one place that does.
//
// A file alone converts on several threads when its input can be read ahead
// (a regular file) or read as it comes while its writer runs (a pipe, or a
// gzip stream beside its inflating thread, on more than two processors; one
// is left for the writer), on one otherwise (a terminal, a device): by
// default on no more than its output's writer (or its inflater) can keep
// busy, with --threads on as many as it asks for. An
// archive's members convert one per thread, several at once, largest first,
// so that no thread starts a long member while the others end. A stop held
// between two jobs ends the process there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "driver/command_line.h"
#include "textio/block_reader.h"

namespace trovek {

// How many processors this process may run on (at least 1): those that
// taskset and container limits leave it, not every processor of the machine.
unsigned usableProcessors() noexcept;

class JobRunner {
public:
    // At most `requested` threads at once (0: every usable processor).
    explicit JobRunner(unsigned requested);

    // The threads a conversion of `input` that runs alone converts on.
    unsigned threadsFor(BlockReader& input) const;

    // How many jobs run at once, each on one thread, for `jobs` jobs.
    unsigned lanesFor(std::size_t jobs) const;

    // Runs run(job, lane) for every job in `order`, lanesFor(order.size())
    // of them at once, each lane taking the next job in turn; lanes are
    // numbered from 0, and one lane runs one job at a time. Returns the
    // worst status (driver/messages.h).
    int runConcurrently(const std::vector<std::size_t>& order,
                        const std::function<int(std::size_t job, unsigned lane)>& run) const;

    // Runs run(job) for jobs 0 to count - 1 in turn on this thread; returns
    // the worst status.
    int runInOrder(std::size_t count, const std::function<int(std::size_t job)>& run) const;

private:
    unsigned threads_;
    bool asked_;  // threads_ is what --threads asked for, not the default
};

// The jobs by size, largest first, jobs of one size in their own order.
std::vector<std::size_t> largestFirst(std::span<const std::uint64_t> sizes);

// The jobs of `order` (largest first) dealt to `share`: each goes to the
// share with the fewest bytes so far (the lowest-numbered of those tied),
// which every share works out alike, so that shares take about the same
// time. Shares beyond the number of jobs are dealt none.
std::vector<std::size_t> dealtTo(Share share, const std::vector<std::size_t>& order,
                                 std::span<const std::uint64_t> sizes);

}  // namespace trovek
