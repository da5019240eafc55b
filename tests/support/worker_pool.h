// Threads kept alive to run the parallel loop again and again. Starting a
// thread costs more than converting a short input; a caller that converts
// many inputs (the fuzzer) keeps one pool for all of them. The program itself
// converts one input and starts its threads for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/helper_threads.h"

namespace trovek {

class WorkerPool final : public HelperThreads {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const noexcept { return static_cast<unsigned>(threads_.size()); }

    // Runs `task` once on each of `helpers` pool threads (at most size()) and
    // once on the caller, and returns when every run has returned.
    void runTogether(unsigned helpers, const std::function<void()>& task) override;

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* task_ = nullptr;
    std::uint64_t round_ = 0;   // each helper takes at most one run per round
    unsigned unclaimed_ = 0;    // runs of this round no helper has taken yet
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace trovek
