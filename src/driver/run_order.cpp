#include "driver/run_order.h"

#include <algorithm>
#include <utility>

namespace trovek {
namespace {

std::size_t bytesOf(const PieceRows& rows) {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < rows.count(); ++k) bytes += rows.kinds()[k].used;
    return bytes;
}

}  // namespace

RunOrder::RunOrder(TableSink& tables, std::size_t jobs, unsigned lanes)
    : tables_(tables), held_(jobs), bound_(kHeldPerLane * std::max(lanes, 2u)) {}

void RunOrder::take(std::size_t job, PieceRows& rows) {
    std::unique_lock lock(lock_);
    if (abandoned_) throw RunAbandoned{};
    if (job != head_) {
        // Held: a copy in the memory the rows take is kept, and the converter
        // goes on in the storage it has.
        lock.unlock();
        PieceRows copy = rows.compacted();
        lock.lock();
        if (abandoned_) throw RunAbandoned{};
        if (job != head_) {
            hold(job, std::move(copy), lock);
            return;
        }
    }
    handOnHeld(job, lock);
    lock.unlock();
    tables_.take(rows);
}

void RunOrder::awaitHead(std::size_t job) {
    std::unique_lock lock(lock_);
    turn_.wait(lock, [&] { return abandoned_ || job == head_; });
    if (abandoned_) throw RunAbandoned{};
}

void RunOrder::hold(std::size_t job, PieceRows rows, std::unique_lock<std::mutex>& lock) {
    Held& held = held_[job];
    const std::size_t bytes = bytesOf(rows);
    held.bytes += bytes;
    heldBytes_ += bytes;
    held.pieces.push_back(std::move(rows));
    turn_.wait(lock, [&] { return abandoned_ || job == head_ || heldBytes_ <= bound_; });
    if (abandoned_) throw RunAbandoned{};
    if (job == head_) handOnHeld(job, lock);
}

void RunOrder::handOnHeld(std::size_t job, std::unique_lock<std::mutex>& lock) {
    // One thread at a time hands on rows: the head's own thread, or the
    // thread that made it the head, and the head's next rows wait for it.
    turn_.wait(lock, [&] { return !handingOn_ || abandoned_; });
    if (abandoned_) throw RunAbandoned{};
    std::vector<PieceRows> pieces = std::move(held_[job].pieces);
    held_[job].pieces.clear();
    const std::size_t bytes = std::exchange(held_[job].bytes, 0);
    if (pieces.empty()) return;
    handingOn_ = true;
    lock.unlock();
    try {
        for (PieceRows& piece : pieces) tables_.take(piece);
    } catch (...) {
        lock.lock();  // the caller ends the run under the lock
        handingOn_ = false;
        throw;
    }
    pieces.clear();
    lock.lock();
    handingOn_ = false;
    heldBytes_ -= bytes;
    turn_.notify_all();
}

void RunOrder::finished(std::size_t job) {
    std::unique_lock lock(lock_);
    if (abandoned_) throw RunAbandoned{};
    held_[job].done = true;
    if (job != head_) return;
    try {
        // The head's own rows are all handed on; so are those of every
        // filing after it that ended while waiting its turn.
        handOnHeld(job, lock);
        for (++head_; head_ < held_.size() && held_[head_].done; ++head_) handOnHeld(head_, lock);
        // The new head's rows so far, which its own thread would hand on only
        // with its next rows: it may be waiting for input a long time.
        if (head_ < held_.size()) handOnHeld(head_, lock);
    } catch (...) {
        abandoned_ = true;
        turn_.notify_all();
        throw;
    }
    turn_.notify_all();
}

void RunOrder::abandon() noexcept {
    const std::lock_guard guard(lock_);
    abandoned_ = true;
    turn_.notify_all();
}

}  // namespace trovek
