#include "engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/line_cutter.h"
#include "engine/piece_conversion.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();

// Room for the records of a piece of `size` bytes: an eighth more for the CR
// that every LF-only line gains, rounded up to a page for a short piece and
// to 64 KiB for a block's worth.
constexpr std::size_t roomForRecords(std::size_t size) {
    constexpr std::size_t kLargeStep = 64 * 1024;
    const std::size_t room = size + size / 8 + BlockReader::kPadding;
    const std::size_t step = room < kLargeStep ? kPageAlignment : kLargeStep;
    return (room + step - 1) / step * step;
}

// A piece converted and waiting for its turn to be written.
struct ConvertedPiece {
    explicit ConvertedPiece(ByteSink& sink) : records(sink, OutputBuffer::kNeverFlush) {}

    OutputBuffer records;
    std::vector<std::uint64_t> malformed;  // numbered from the piece's first line
    ConversionReport report;
};

class Pipeline {
public:
    Pipeline(BlockReader& input, ByteSink& output, unsigned threads, const MalformedLineHandler& onMalformed)
        : input_(input), output_(output), onMalformed_(onMalformed), maxWaiting_(threads) {}

    // One thread's loop: take a piece, convert it, hand it over for writing.
    // A thread never waits for its piece's turn: whichever thread completes
    // the piece that is next in line writes it, and every piece after it
    // that is already converted.
    void work() {
        AlignedBytes storage;
        for (;;) {
            std::size_t index = kNoPiece;
            try {
                std::unique_ptr<ConvertedPiece> converted = roomForAPiece();
                if (!converted) return;
                const std::string_view piece = takePiece(storage, index);
                if (index == kNoPiece) return;
                converted->malformed.clear();
                // Records take about the piece's own size: room for them at
                // once, rather than a buffer grown and copied step by step;
                // rounded up, so that the next piece, a line longer or
                // shorter, finds the buffer large enough as it is.
                converted->records.reserve(roomForRecords(piece.size()));
                converted->report = convertPiece(piece, converted->records, [&converted](std::uint64_t line) {
                    converted->malformed.push_back(line);
                });
                handOverForWriting(index, std::move(converted));
            } catch (...) {
                fail(index, std::current_exception());
                return;
            }
        }
    }

    ConversionReport finish() {
        if (failure_) std::rethrow_exception(failure_);
        return report_;
    }

private:
    // A piece's output buffer, once fewer pieces than there are threads wait
    // to be written (which bounds memory when the output is slower than the
    // conversion); null once a failure has ended the run.
    std::unique_ptr<ConvertedPiece> roomForAPiece() {
        std::unique_lock lock(outputMutex_);
        room_.wait(lock, [this] { return waiting_.size() < maxWaiting_ || failure_; });
        if (failure_) return nullptr;
        if (spares_.empty()) return std::make_unique<ConvertedPiece>(output_);
        std::unique_ptr<ConvertedPiece> spare = std::move(spares_.back());
        spares_.pop_back();
        return spare;
    }

    // The next piece of input and its index, or kNoPiece once the input is
    // done, has failed, or a signal is held. Sets `index` before reading, so
    // that a read failure is placed after every piece already taken.
    std::string_view takePiece(AlignedBytes& storage, std::size_t& index) {
        const InputTurn turn(*this);
        if (inputDone_ || stopRequested()) return {};
        index = nextPiece_++;
        input_.readInto(storage);
        for (;;) {
            try {
                // A pipe hands over at most what its buffer holds: take
                // whatever more is ready at once, so that a piece is a block,
                // not a bit.
                while (input_.readsPipe() && input_.available().size() < input_.blockSize() && input_.readyToRefill() &&
                       input_.refill()) {
                }
                if (const std::size_t whole = cutter_.wholeLines(input_); whole != 0)
                    return input_.handOver(whole, storage);
                if (input_.readyToRefill()) {
                    if (input_.refill()) continue;
                } else {
                    // A pipe with nothing ready: the read would wait for its
                    // writer. Every piece taken before this one is written
                    // first, so that a reader of the output sees every record
                    // of the lines read so far, and the read waits at a safe
                    // point, where a stop request ends the run at once.
                    if (!writtenUpTo(index)) {
                        inputDone_ = true;
                        --nextPiece_;
                        index = kNoPiece;
                        return {};
                    }
                    SafePoint waitingForInput;
                    if (input_.refill()) continue;
                }
            } catch (...) {
                inputDone_ = true;
                throw;
            }
            // The end of input: what is left is the last line, without a line end.
            inputDone_ = true;
            if (const std::size_t rest = input_.available().size(); rest != 0) return input_.handOver(rest, storage);
            --nextPiece_;
            index = kNoPiece;
            return {};
        }
    }

    // Waits until every piece before `index` is written; false when a
    // failure ended the run instead.
    bool writtenUpTo(std::size_t index) {
        std::unique_lock lock(outputMutex_);
        room_.wait(lock, [&] { return nextToWrite_ >= index || failure_; });
        return !failure_;
    }

    // Queues a converted piece; if it is next in line and no thread is
    // writing, writes it and then every queued piece that follows on. The
    // writes happen outside the lock, so others go on queueing meanwhile;
    // malformed lines are reported in the same order as the records.
    void handOverForWriting(std::size_t index, std::unique_ptr<ConvertedPiece> converted) {
        std::unique_lock lock(outputMutex_);
        if (failure_ && index > firstFailed_) return;
        waiting_.emplace(index, std::move(converted));
        if (writing_) return;
        writing_ = true;
        // A failed piece never arrives, so writing stops before it.
        for (auto next = waiting_.find(nextToWrite_); next != waiting_.end(); next = waiting_.find(nextToWrite_)) {
            std::unique_ptr<ConvertedPiece> piece = std::move(next->second);
            waiting_.erase(next);
            lock.unlock();
            std::exception_ptr writeFailure;
            try {
                piece->records.flush();
            } catch (...) {
                writeFailure = std::current_exception();
            }
            lock.lock();
            if (writeFailure) {
                recordFailure(nextToWrite_, std::move(writeFailure));
                waiting_.clear();
                break;
            }
            for (const std::uint64_t line : piece->malformed) onMalformed_(report_.lines + line);
            report_.lines += piece->report.lines;
            report_.skippedLines += piece->report.skippedLines;
            ++nextToWrite_;
            spares_.push_back(std::move(piece));
            room_.notify_all();
        }
        writing_ = false;
    }

    // Records a failure of piece `index` (kNoPiece when no piece was in
    // hand): no more input is read, pieces before it are still written,
    // pieces after it are not, and the earliest failure is the one rethrown.
    void fail(std::size_t index, std::exception_ptr failure) {
        inputDone_ = true;
        std::lock_guard lock(outputMutex_);
        recordFailure(index, std::move(failure));
    }

    // With outputMutex_ held.
    void recordFailure(std::size_t index, std::exception_ptr failure) {
        if (!failure_ || index < firstFailed_) {
            firstFailed_ = index;
            failure_ = std::move(failure);
        }
        room_.notify_all();
    }

    BlockReader& input_;
    ByteSink& output_;
    const MalformedLineHandler& onMalformed_;
    const std::size_t maxWaiting_;

    // One thread at a time reads and cuts: the one whose turn it is. Threads
    // wait for their turn on a condition, not on a mutex held through the
    // read, because a read from a pipe may wait for a long time, and a
    // thread waiting on a condition is one where a signal may be handled
    // (ThreadSanitizer's runtime, for one, delivers signals only there).
    class InputTurn {
    public:
        explicit InputTurn(Pipeline& pipeline) : pipeline_(pipeline) {
            std::unique_lock lock(pipeline_.turnMutex_);
            pipeline_.turnFree_.wait(lock, [this] { return !pipeline_.turnTaken_; });
            pipeline_.turnTaken_ = true;
        }
        ~InputTurn() {
            {
                std::lock_guard lock(pipeline_.turnMutex_);
                pipeline_.turnTaken_ = false;
            }
            pipeline_.turnFree_.notify_one();
        }
        InputTurn(const InputTurn&) = delete;
        InputTurn& operator=(const InputTurn&) = delete;

    private:
        Pipeline& pipeline_;
    };
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    bool turnTaken_ = false;

    // With the turn: input_ and the two below.
    LineCutter cutter_;
    std::size_t nextPiece_ = 0;
    std::atomic<bool> inputDone_ = false;  // also set without the turn, by a failure

    std::mutex outputMutex_;  // guards the report and everything below, and output_ but while writing_
    std::condition_variable room_;
    std::map<std::size_t, std::unique_ptr<ConvertedPiece>> waiting_;  // by index
    std::vector<std::unique_ptr<ConvertedPiece>> spares_;
    std::size_t nextToWrite_ = 0;
    bool writing_ = false;  // a thread is writing pieces out; only it touches output_
    std::size_t firstFailed_ = kNoPiece;
    std::exception_ptr failure_;
    ConversionReport report_;
};

}  // namespace

ConversionReport runParallelConversion(BlockReader& input, ByteSink& output, unsigned threads,
                                       const MalformedLineHandler& onMalformed, WorkerPool* pool) {
    Pipeline pipeline(input, output, threads, onMalformed);
    if (pool) {
        pool->runTogether(threads - 1, [&pipeline] { pipeline.work(); });
    } else {
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back([&pipeline] { pipeline.work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for still convert everything
            }
        }
        pipeline.work();
    }
    const ConversionReport report = pipeline.finish();
    SafePoint endOfInput;  // ends the process here if a signal stopped the reading
    return report;
}

}  // namespace trovek
