#include "driver/job_runner.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <queue>
#include <system_error>
#include <thread>

#include "driver/messages.h"
#include "textio/stop_request.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace trovek {
namespace {

// One file's records reach its output one write at a time, and the write
// (the system's copy into its cache) costs more than converting: so one
// thread converts while another writes, and threads beyond them only wait,
// at a cost. On 15 processors, a 166 MB file on 1, 2, 3, 4 and 8 threads
// took 0.086, 0.071, 0.084, 0.087 and 0.104 s, with 0.073, 0.088, 0.107,
// 0.125 and 0.179 s of processor time. A gzip file's bytes come from one
// inflating thread, slower than one converting thread: on 2 to 8 threads
// the wall time stayed within 5% (0.29 s), the processor time grew from
// 0.355 to 0.457 s. Asked for (--threads=N), a file converts on as many as
// it is given.
constexpr unsigned kThreadsAWriterPays = 2;
constexpr unsigned kThreadsAnInflaterPays = 2;

}  // namespace

unsigned usableProcessors() noexcept {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

JobRunner::JobRunner(unsigned requested)
    : threads_(requested == 0 ? usableProcessors() : std::min(requested, usableProcessors())),
      asked_(requested != 0) {}

unsigned JobRunner::threadsFor(BlockReader& input) const {
    const unsigned pays = asked_ ? threads_ : input.readsInflated() ? kThreadsAnInflaterPays : kThreadsAWriterPays;
    if (input.readsRegularFile()) return std::min(threads_, pays);
    // The pipe's writer (another process, or for a gzip file the inflating
    // thread) needs a processor too: on two, converting on both measured
    // 16-21% slower than streaming on one (cat f | trovek -).
    if (input.readsPipe() && threads_ > 2) return std::min(threads_ - 1, pays);
    return 1;
}

unsigned JobRunner::lanesFor(std::size_t jobs) const {
    return static_cast<unsigned>(std::max<std::size_t>(std::min<std::size_t>(threads_, jobs), 1));
}

int JobRunner::runConcurrently(const std::vector<std::size_t>& order,
                               const std::function<int(std::size_t job, unsigned lane)>& run) const {
    std::vector<int> statuses(order.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&](unsigned lane) {
        for (;;) {
            endIfStopHeld();
            const std::size_t taken = next.fetch_add(1);
            if (taken >= order.size()) return;
            statuses[taken] = run(order[taken], lane);
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned lane = 1; lane < lanesFor(order.size()); ++lane) helpers.emplace_back(work, lane);
    } catch (const std::system_error&) {
        // No more threads to be had: those started and this one run every job.
    }
    work(0);
    for (std::thread& helper : helpers) helper.join();
    return std::accumulate(statuses.begin(), statuses.end(), 0, worseStatus);
}

int JobRunner::runInOrder(std::size_t count, const std::function<int(std::size_t job)>& run) const {
    int status = 0;
    for (std::size_t job = 0; job < count; ++job) {
        endIfStopHeld();
        status = worseStatus(status, run(job));
    }
    return status;
}

std::vector<std::size_t> largestFirst(std::span<const std::uint64_t> sizes) {
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

std::vector<std::size_t> dealtTo(Share share, const std::vector<std::size_t>& order,
                                 std::span<const std::uint64_t> sizes) {
    if (share.count == 1) return order;
    const std::uint64_t shares = std::min<std::uint64_t>(share.count, order.size());
    using Load = std::pair<std::uint64_t, std::uint64_t>;  // bytes so far, share
    std::priority_queue<Load, std::vector<Load>, std::greater<>> loads;
    for (std::uint64_t index = 0; index < shares; ++index) loads.emplace(0, index);
    std::vector<std::size_t> own;
    for (const std::size_t job : order) {
        const auto [bytes, index] = loads.top();
        loads.pop();
        loads.emplace(bytes + sizes[job], index);
        if (index == share.index) own.push_back(job);
    }
    return own;
}

}  // namespace trovek
