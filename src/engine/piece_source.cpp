#include "engine/piece_source.h"

#include <exception>
#include <utility>

#include "textio/stop_request.h"

namespace trovek {

// The turn at the input, held while it lives.
class PieceSource::InputTurn {
public:
    explicit InputTurn(PieceSource& source) : source_(source) {
        std::unique_lock lock(source_.turnMutex_);
        source_.turnFree_.wait(lock, [this] { return !source_.turnTaken_; });
        source_.turnTaken_ = true;
    }
    ~InputTurn() {
        {
            std::lock_guard lock(source_.turnMutex_);
            source_.turnTaken_ = false;
        }
        source_.turnFree_.notify_one();
    }
    InputTurn(const InputTurn&) = delete;
    InputTurn& operator=(const InputTurn&) = delete;

private:
    PieceSource& source_;
};

PieceSource::PieceSource(BlockReader& input, std::function<bool(std::size_t)> writtenUpTo)
    : input_(input), writtenUpTo_(std::move(writtenUpTo)) {}

std::optional<Piece> PieceSource::next(AlignedBytes& storage) {
    std::size_t knownWritten = 0;  // pieces known to be written out; of none, it is known without asking
    for (;;) {
        const Turn turn = takeTurn(storage, knownWritten);
        if (!turn.writeFirst) return turn.piece;
        // Out of the turn, so that others may take what a pipe brings
        // meanwhile; the read then waits only if none did.
        if (!writtenUpTo_(*turn.writeFirst)) return std::nullopt;
        knownWritten = *turn.writeFirst;
    }
}

PieceSource::Turn PieceSource::takeTurn(AlignedBytes& storage, std::size_t knownWritten) {
    const InputTurn turn(*this);
    if (done_ || stopRequested()) return {};
    try {
        if (heldFailure_) std::rethrow_exception(std::exchange(heldFailure_, nullptr));
        input_.readInto(storage);
        for (;;) {
            takeWhatIsReady();
            if (const std::size_t whole = cutter_.wholeLines(input_); whole != 0)
                return {.piece = take(whole, storage)};
            if (heldFailure_) std::rethrow_exception(std::exchange(heldFailure_, nullptr));
            if (input_.readyToRefill()) {
                if (input_.refill()) continue;
            } else {
                // A pipe with nothing ready: the read would wait for its
                // writer. Every piece taken so far is written first, so that
                // a reader of the output sees every record of the lines read
                // so far, and the read waits at a safe point, where a stop
                // request ends the run at once.
                if (knownWritten != taken_) return {.writeFirst = taken_};
                const SafePoint waitingForInput;
                if (input_.refill()) continue;
            }
            // The end of input: what is left is the last line, without a line end.
            done_ = true;
            if (const std::size_t rest = input_.available().size(); rest != 0) return {.piece = take(rest, storage)};
            return {};
        }
    } catch (...) {
        done_ = true;
        throw;
    }
}

void PieceSource::takeWhatIsReady() {
    try {
        // A pipe hands over at most what its buffer holds: take whatever more
        // is ready at once, so that a piece is a block, not a bit.
        while (input_.readsPipe() && input_.available().size() < input_.blockSize() && input_.readyToRefill() &&
               input_.refill()) {
        }
    } catch (...) {
        heldFailure_ = std::current_exception();
    }
}

Piece PieceSource::take(std::size_t count, AlignedBytes& storage) {
    const std::string_view bytes = input_.handOver(count, storage);
    return {taken_++, bytes};
}

}  // namespace trovek
