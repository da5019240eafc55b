#include "support/worker_pool.h"

#include <algorithm>

namespace trovek {

WorkerPool::WorkerPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::runTogether(unsigned helpers, const std::function<void()>& task) {
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        unclaimed_ = std::min(helpers, size());
        ++round_;
    }
    wake_.notify_all();
    task();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return unclaimed_ == 0 && running_ == 0; });
    task_ = nullptr;
}

void WorkerPool::serve() {
    std::uint64_t served = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (unclaimed_ != 0 && round_ != served); });
        if (stopping_) return;
        served = round_;
        --unclaimed_;
        ++running_;
        const std::function<void()>& task = *task_;
        lock.unlock();
        task();
        lock.lock();
        --running_;
        if (unclaimed_ == 0 && running_ == 0) done_.notify_all();
    }
}

}  // namespace trovek
