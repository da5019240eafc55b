#include "engine/parallel.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/ordered_writer.h"
#include "engine/piece_conversion.h"
#include "engine/piece_source.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

// Room for the records of a piece of `size` bytes: an eighth more for the CR
// that every LF-only line gains, rounded up to a page for a short piece and
// to 64 KiB for a block's worth.
constexpr std::size_t roomForRecords(std::size_t size) {
    constexpr std::size_t kLargeStep = 64 * 1024;
    const std::size_t room = size + size / 8 + BlockReader::kPadding;
    const std::size_t step = room < kLargeStep ? kPageAlignment : kLargeStep;
    return (room + step - 1) / step * step;
}

void convertInto(ConvertedPiece& converted, std::string_view piece, const KindPatterns* only) {
    converted.malformed.clear();
    // Records take about the piece's own size: room for them at once, rather
    // than a buffer grown and copied step by step; rounded up, so that the
    // next piece, a line longer or shorter, finds the buffer large enough as
    // it is.
    converted.records.reserve(roomForRecords(piece.size()));
    converted.report = convertPiece(
        piece, converted.records, [&converted](std::uint64_t line) { converted.malformed.push_back(line); }, only);
}

using PieceConverter = std::function<void(ConvertedPiece&, std::string_view piece)>;

// One thread's loop. A failure stops the input and is placed at the piece in
// hand; with none in hand (a read failure, say, which ends the input after
// the last piece taken), after every piece.
void work(PieceSource& source, OrderedWriter& writer, const PieceConverter& convert) {
    AlignedBytes storage;  // the last piece this thread converted, then the next
    std::size_t inHand = OrderedWriter::kNoPiece;
    try {
        while (std::unique_ptr<ConvertedPiece> converted = writer.roomForAPiece()) {
            const std::optional<Piece> piece = source.next(storage);
            if (!piece) return;
            inHand = piece->number;
            convert(*converted, piece->bytes);
            writer.handOver(inHand, std::move(converted));
            inHand = OrderedWriter::kNoPiece;
        }
    } catch (...) {
        source.stop();
        writer.fail(inHand, std::current_exception());
    }
}

ConversionReport runLoop(BlockReader& input, ByteSink& output, unsigned threads,
                         const MalformedLineHandler& onMalformed, HelperThreads* helpers,
                         const PieceConverter& convert, OrderedWriter::PieceWriter write) {
    OrderedWriter writer(output, std::move(write), threads, onMalformed);
    PieceSource source(input, [&writer](std::size_t count) { return writer.writtenUpTo(count); });
    ThreadsPerRun started;
    HelperThreads& beside = helpers ? *helpers : started;
    beside.runTogether(threads > 1 ? threads - 1 : 0, [&] { work(source, writer, convert); });
    const ConversionReport report = writer.finish();
    endIfStopHeld();  // a signal that stopped the reading ends the process here
    return report;
}

// Tables have no single output: the pieces' records buffers stay empty.
class NoRecords final : public ByteSink {
public:
    void write(std::string_view) override {}
};

}  // namespace

ConversionReport runParallelConversion(BlockReader& input, ByteSink& output, unsigned threads,
                                       const MalformedLineHandler& onMalformed, HelperThreads* helpers,
                                       const KindPatterns* only) {
    return runLoop(
        input, output, threads, onMalformed, helpers,
        [only](ConvertedPiece& converted, std::string_view piece) { convertInto(converted, piece, only); },
        [](ConvertedPiece& converted) { converted.records.flush(); });
}

ConversionReport runParallelTables(BlockReader& input, TableSink& tables, const TableFormat& format, unsigned threads,
                                   HelperThreads* helpers) {
    NoRecords none;
    return runLoop(
        input, none, threads, [](std::uint64_t) {}, helpers,
        [&format](ConvertedPiece& converted, std::string_view piece) {
            converted.report = convertTablePiece(piece, converted.rows, format);
        },
        [&tables](ConvertedPiece& converted) { tables.take(converted.rows); });
}

}  // namespace trovek
