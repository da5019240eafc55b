#include "engine/ordered_writer.h"

#include <utility>

namespace trovek {

OrderedWriter::OrderedWriter(ByteSink& output, PieceWriter write, std::size_t maxWaiting,
                             const MalformedLineHandler& onMalformed)
    : output_(output), write_(std::move(write)), onMalformed_(onMalformed), maxWaiting_(maxWaiting) {}

std::unique_ptr<ConvertedPiece> OrderedWriter::roomForAPiece() {
    std::unique_lock lock(mutex_);
    // The piece being flushed has already left waiting_, so it does not count towards maxWaiting_.
    progress_.wait(lock, [this] { return waiting_.size() < maxWaiting_ || failure_; });
    if (failure_) return nullptr;
    if (spares_.empty()) return std::make_unique<ConvertedPiece>(output_);
    std::unique_ptr<ConvertedPiece> spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

void OrderedWriter::handOver(std::size_t number, std::unique_ptr<ConvertedPiece> piece) {
    std::unique_lock lock(mutex_);
    if (failure_ && number > firstFailed_) return;
    waiting_.emplace(number, std::move(piece));
    if (writing_) return;
    writing_ = true;
    // A failed piece never arrives, so writing stops before it.
    for (auto next = waiting_.find(nextToWrite_); next != waiting_.end(); next = waiting_.find(nextToWrite_)) {
        std::unique_ptr<ConvertedPiece> written = std::move(next->second);
        waiting_.erase(next);
        lock.unlock();
        std::exception_ptr writeFailure;
        try {
            write_(*written);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        lock.lock();
        if (writeFailure) {
            recordFailure(nextToWrite_, std::move(writeFailure));
            waiting_.clear();
            break;
        }
        for (const std::uint64_t line : written->malformed) onMalformed_(report_.lines + line);
        report_.lines += written->report.lines;
        report_.skippedLines += written->report.skippedLines;
        ++nextToWrite_;
        spares_.push_back(std::move(written));
        progress_.notify_all();
    }
    writing_ = false;
}

bool OrderedWriter::writtenUpTo(std::size_t count) {
    std::unique_lock lock(mutex_);
    progress_.wait(lock, [&] { return nextToWrite_ >= count || failure_; });
    // False after a failure even if `count` pieces were already written.
    return !failure_;
}

void OrderedWriter::fail(std::size_t number, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    recordFailure(number, std::move(failure));
}

void OrderedWriter::recordFailure(std::size_t number, std::exception_ptr failure) {
    // firstFailed_ starts at kNoPiece, so only the first test lets a kNoPiece failure in; on equal
    // numbers the earlier record stays.
    if (!failure_ || number < firstFailed_) {
        firstFailed_ = number;
        failure_ = std::move(failure);
    }
    progress_.notify_all();
}

ConversionReport OrderedWriter::finish() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
    return report_;
}

}  // namespace trovek
