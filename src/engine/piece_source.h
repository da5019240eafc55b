// The input of the parallel loop, cut into pieces for threads to convert.
//
// What it promises:
// - Pieces end just after a line end (the last one at the end of input), so
//   each converts on its own, and together they are the whole input, in
//   order. A piece is numbered 0, 1, 2, ... in input order; a number is
//   taken only with a piece, so the numbers have no gaps.
// - A pipe's piece is as large as what its writer has written: whatever more
//   is ready is taken at once before the cut. A read that fails meanwhile
//   fails the next turn instead: the whole lines before it are a piece
//   first, as the streaming loop converts them before it reads again.
// - A read that would wait for a pipe's writer is made only when every piece
//   taken so far is written out (the owner's writtenUpTo says so), and it
//   waits at a SafePoint: a reader of the output sees every record of the
//   lines read so far, and a stop request made meanwhile ends the run at once.
// - Once a stop is requested, or the input has failed or been stopped, no
//   more is read and every call returns no piece.
//
// Locking: one thread at a time reads and cuts, the one whose turn it is.
// Threads wait for the turn on a condition, not on a mutex held through the
// read, because a read from a pipe may wait for a long time, and a thread
// waiting on a condition is one where a signal may be handled
// (ThreadSanitizer's runtime, for one, delivers signals only there). The
// turn is never held while waiting for the output: writtenUpTo is called
// without it, and the read then waits only if no piece was taken meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/line_cutter.h"
#include "textio/aligned_buffer.h"
#include "textio/block_reader.h"

namespace trovek {

struct Piece {
    std::size_t number;      // 0 for the first piece of the input
    std::string_view bytes;  // followed by BlockReader::kPadding readable bytes
};

class PieceSource {
public:
    // writtenUpTo(count) waits until pieces 0 to count - 1 are written out;
    // false when the run ended by a failure instead. It is called from next,
    // without the turn.
    PieceSource(BlockReader& input, std::function<bool(std::size_t count)> writtenUpTo);

    // The next piece, or none once the input is done, a stop is requested,
    // or the run was stopped. `storage` is the caller's buffer, one it is
    // done with (the last piece's): the reader goes on in it, and the piece
    // is handed over in the reader's, so `storage` holds the piece after the
    // call. Throws what a read throws; no piece is taken after that.
    std::optional<Piece> next(AlignedBytes& storage);

    // No more pieces, from any thread: a failure ended the run.
    void stop() noexcept { done_ = true; }

private:
    // What a turn at the input gives: a piece; none, at the end; or, with
    // writeFirst, how many pieces must be written out before a read may
    // wait for a pipe's writer.
    struct Turn {
        std::optional<Piece> piece = std::nullopt;
        std::optional<std::size_t> writeFirst = std::nullopt;
    };
    // `knownWritten` pieces are known to be written out.
    Turn takeTurn(AlignedBytes& storage, std::size_t knownWritten);
    // Reads whatever more a pipe has ready, up to a block; a failure is held.
    void takeWhatIsReady();
    // The first `count` available bytes, as the next piece.
    Piece take(std::size_t count, AlignedBytes& storage);

    class InputTurn;

    BlockReader& input_;
    const std::function<bool(std::size_t)> writtenUpTo_;

    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    bool turnTaken_ = false;

    // Touched only with the turn: input_, and the cutter, count and failure below.
    LineCutter cutter_;
    std::size_t taken_ = 0;  // pieces taken so far, the next one's number
    std::exception_ptr heldFailure_;  // a read's, thrown once the lines before it are taken
    std::atomic<bool> done_ = false;  // set with the turn, or by stop without it
};

}  // namespace trovek
