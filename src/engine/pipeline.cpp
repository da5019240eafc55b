#include "engine/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/interrupts.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace trovek {
namespace {

constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();

// Just past the last CR or LF of window[from, size), or 0 when there is none.
// A forward byte search first, so that a long line costs two fast scans per
// block rather than a walk back over all of it.
std::size_t endOfLastLine(std::string_view window, std::size_t from) noexcept {
    const std::string_view fresh = window.substr(from);
    if (fresh.empty() || (!std::memchr(fresh.data(), '\n', fresh.size()) && !std::memchr(fresh.data(), '\r', fresh.size())))
        return 0;
    std::size_t end = window.size();
    while (window[end - 1] != '\n' && window[end - 1] != '\r') --end;
    return end;
}

class Pipeline {
public:
    Pipeline(BlockReader& input, ByteSink& output, const MalformedLineHandler& onMalformed)
        : input_(input), output_(output), onMalformed_(onMalformed) {}

    // One thread's loop: take a piece, convert it, write it in its turn.
    void work() {
        AlignedBytes storage;
        OutputBuffer records(output_, OutputBuffer::kNeverFlush);
        std::vector<std::uint64_t> malformed;
        const MalformedLineHandler collect = [&malformed](std::uint64_t line) { malformed.push_back(line); };
        for (;;) {
            std::size_t index = kNoPiece;
            try {
                const std::string_view piece = takePiece(storage, index);
                if (index == kNoPiece) return;
                malformed.clear();
                const ConversionReport report = convertChunk(piece, records, collect);
                if (!writeInTurn(index, records, report, malformed)) return;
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
    // The next piece of input and its index, or kNoPiece once the input is
    // done, has failed, or a signal is held. Sets `index` before reading, so
    // that a read failure is placed after every piece already taken.
    std::string_view takePiece(AlignedBytes& storage, std::size_t& index) {
        std::lock_guard lock(inputMutex_);
        if (inputDone_ || interruptHeld()) return {};
        index = nextPiece_++;
        std::size_t searched = 0;  // leading bytes of the window that hold no line end
        for (;;) {
            skipPairedLineFeed(input_, lfMayFollow_);
            const std::string_view window = input_.available();
            if (const std::size_t cut = endOfLastLine(window, searched); cut != 0) {
                lfMayFollow_ = cut == window.size() && window[cut - 1] == '\r';
                return input_.handOver(cut, storage);
            }
            searched = window.size();
            try {
                if (input_.refill()) continue;
            } catch (...) {
                inputDone_ = true;
                throw;
            }
            // The end of input: what is left is the last line, without a line end.
            inputDone_ = true;
            if (window.empty()) {
                --nextPiece_;
                index = kNoPiece;
                return {};
            }
            return input_.handOver(window.size(), storage);
        }
    }

    // Waits for the piece's turn, then writes its records and reports its
    // malformed lines. False when a failure earlier in the input ends the run.
    bool writeInTurn(std::size_t index, OutputBuffer& records, const ConversionReport& report,
                     const std::vector<std::uint64_t>& malformed) {
        std::unique_lock lock(outputMutex_);
        turn_.wait(lock, [&] { return nextToWrite_ == index || firstFailed_ < index; });
        if (firstFailed_ < index) return false;
        records.flush();
        for (const std::uint64_t line : malformed) onMalformed_(report_.lines + line);
        report_.lines += report.lines;
        report_.skippedLines += report.skippedLines;
        ++nextToWrite_;
        turn_.notify_all();
        return true;
    }

    // Records a failure of piece `index` (kNoPiece when no piece was in
    // hand): pieces after it are neither read nor written, those before it
    // still are, and the earliest failure is the one rethrown.
    void fail(std::size_t index, std::exception_ptr failure) {
        {
            std::lock_guard lock(inputMutex_);
            inputDone_ = true;
        }
        std::lock_guard lock(outputMutex_);
        if (!failure_ || index < firstFailed_) {
            firstFailed_ = index;
            failure_ = std::move(failure);
        }
        turn_.notify_all();
    }

    BlockReader& input_;
    ByteSink& output_;
    const MalformedLineHandler& onMalformed_;

    std::mutex inputMutex_;  // guards input_ and the three below
    std::size_t nextPiece_ = 0;
    bool inputDone_ = false;
    bool lfMayFollow_ = false;

    std::mutex outputMutex_;  // guards output_, onMalformed_ and the five below
    std::condition_variable turn_;
    std::size_t nextToWrite_ = 0;
    std::size_t firstFailed_ = kNoPiece;
    std::exception_ptr failure_;
    ConversionReport report_;
};

}  // namespace

unsigned usableProcessors() noexcept {
#ifdef __linux__
    // The processors this process may run on, which taskset and container
    // limits narrow, rather than every processor of the machine.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

ConversionReport runParallelConversion(BlockReader& input, ByteSink& output, unsigned threads,
                                       const MalformedLineHandler& onMalformed) {
    Pipeline pipeline(input, output, onMalformed);
    {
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
