// The output of the parallel loop: pieces converted in any order, written in
// input order.
//
// What it promises:
// - Pieces are written in the order of their numbers (0, 1, 2, ...), each in
//   one write of whole records, whatever order they are handed over in. The
//   thread that hands over the piece next in line writes it, and every piece
//   after it that is already handed over; no thread waits for its own
//   piece's turn.
// - Malformed lines are reported as their piece is written: numbered from the
//   start of the input, in input order, one report at a time.
// - Fewer converted pieces than `maxWaiting` wait to be written when a thread
//   is given room for another (roomForAPiece waits until then): that bounds
//   memory when the output is slower than the conversion. The buffers of
//   pieces written are kept and given out again.
// - The earliest failure in input order is the one finish() rethrows. Pieces
//   before a failed one are still written, none from it on; a failure of no
//   piece in particular (kNoPiece) ranks after every piece. After any
//   failure roomForAPiece gives no room and writtenUpTo says false, so that
//   threads stop taking pieces.
//
// Locking: one mutex guards the waiting pieces, the spares, the count of
// pieces written, the failure and the report, and onMalformed is called
// under it. The writes themselves happen outside it, by one thread at a
// time (the one writing pieces out), so that others go on handing over
// meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/table_rows.h"
#include "rules/conversion_report.h"
#include "textio/output.h"

namespace trovek {

// A piece converted, or being converted, for the writer.
struct ConvertedPiece {
    explicit ConvertedPiece(ByteSink& sink) : records(sink) {}

    OutputBuffer records;  // a single CSV's records
    PieceRows rows;        // or the rows of tables
    std::vector<std::uint64_t> malformed;  // numbered from the piece's first line
    ConversionReport report;
};

class OrderedWriter {
public:
    static constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();

    // Writes a piece's records, or its rows: what `write` is given in turn.
    using PieceWriter = std::function<void(ConvertedPiece&)>;

    // Pieces are made with `output` for their records.
    OrderedWriter(ByteSink& output, PieceWriter write, std::size_t maxWaiting, const MalformedLineHandler& onMalformed);

    // A buffer for the next piece to convert, once there is room for it (a
    // spare when there is one); null once a failure has ended the run.
    std::unique_ptr<ConvertedPiece> roomForAPiece();

    // Piece `number`, converted. Writes it, and every piece handed over
    // after it, if it is next in line and no thread is writing.
    void handOver(std::size_t number, std::unique_ptr<ConvertedPiece> piece);

    // Waits until pieces 0 to count - 1 are written; false when a failure
    // ended the run instead.
    bool writtenUpTo(std::size_t count);

    // Piece `number` failed (kNoPiece: no piece was in hand).
    void fail(std::size_t number, std::exception_ptr failure);

    // Once every thread is done: what was converted, or the failure that
    // ended the run.
    ConversionReport finish();

private:
    void recordFailure(std::size_t number, std::exception_ptr failure);  // with mutex_ held

    ByteSink& output_;
    const PieceWriter write_;
    const MalformedLineHandler& onMalformed_;
    const std::size_t maxWaiting_;

    std::mutex mutex_;  // guards everything below, and output_ but while writing_
    std::condition_variable progress_;  // a piece written, or a failure
    std::map<std::size_t, std::unique_ptr<ConvertedPiece>> waiting_;  // by number
    std::vector<std::unique_ptr<ConvertedPiece>> spares_;
    std::size_t nextToWrite_ = 0;
    bool writing_ = false;  // a thread is writing pieces out; only it touches output_
    std::size_t firstFailed_ = kNoPiece;
    std::exception_ptr failure_;
    ConversionReport report_;
};

}  // namespace trovek
