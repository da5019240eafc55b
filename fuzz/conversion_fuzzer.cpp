// The whole conversion in memory: the streaming loop with every kernel set,
// against the reference loop, each reading the input in pieces and blocks of
// sizes the fuzz input chooses, then the output against what any CSV reader
// relies on. One input in eight also goes through the parallel loop on two to
// four threads; which inputs, and how many threads, the input's own bytes
// choose, so that a crash reproduces. The threads are a pool kept for the
// whole run: starting threads costs more than converting a short input, and
// even waking them, piece after piece, costs as much again. The blocks here
// are small enough that even a short input falls into several pieces.
//
// Output checks: records end in CR LF and hold no other CR or LF; a field
// holds no double quote but its enclosing pair and is enclosed exactly when
// it holds a comma; no input byte that matters is lost or invented; and there
// is one record for every kept line, counted here from the input's own rules
// (not blank, not a comment, not reported malformed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/kernels.h"
#include "engine/parallel.h"
#include "engine/streaming.h"
#include "fuzz_check.h"
#include "reference/conversion.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "support/worker_pool.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace {

struct Converted {
    std::string output;
    std::vector<std::uint64_t> malformed;
    trovek::ConversionReport report;
};

// Buffers handed from one conversion to the next. Under ASan a fresh buffer
// costs fresh pages, and those cost more than converting a short input.
struct Storage {
    trovek::AlignedBytes reader, output;
};

void convert(std::string_view input, bool fast, std::size_t piece, std::size_t block, Converted& result) {
    static Storage storage;
    trovek::MemorySource source(input, piece);
    trovek::BlockReader reader(source, block, std::move(storage.reader));
    trovek::StringSink sink(std::move(result.output));
    trovek::OutputBuffer output(sink, std::move(storage.output));
    result.malformed.clear();
    const auto onMalformed = [&result](std::uint64_t line) { result.malformed.push_back(line); };
    result.report = fast ? trovek::runStreamingConversion(reader, output, onMalformed, nullptr)
                         : trovek::reference::runConversion(reader, output, onMalformed);
    output.flush();
    storage.reader = reader.takeStorage();
    storage.output = output.takeStorage();
    result.output = sink.take();
}

// Whether a line is a comment: its first field, trimmed, begins with '#'. A
// double quote opens that field only when it survives quote normalisation,
// that is when no VT (an ordinary byte to the line reader) stands before it
// after the last FF (which resets the reader).
bool isComment(std::string_view line) {
    std::size_t i = 0;
    bool vtSinceReset = false;
    while (i < line.size() && fuzzing::isSpace(line[i])) {
        if (line[i] == '\v') vtSinceReset = true;
        if (line[i] == '\f') vtSinceReset = false;
        ++i;
    }
    if (i == line.size()) return false;
    if (line[i] == '#') return true;
    if (line[i] != '"' || vtSinceReset) return false;
    ++i;
    while (i < line.size() && fuzzing::isSpace(line[i])) ++i;
    return i < line.size() && line[i] == '#';
}

// Whether an input goes through the parallel loop too: a hash of all its
// bytes, not one of them. Inputs that reach the parallel loop's branches stay
// in the corpus, and the fuzzer mutates mostly their data, not their first
// bytes: chosen by a byte, the share grew to a third of all runs.
bool takesParallelLoop(std::string_view input) {
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const char byte : input) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    return hash % 8 == 0;
}

bool isBlank(std::string_view line) {
    for (char byte : line)
        if (!fuzzing::isSpace(byte)) return false;
    return true;
}

// The bytes of a record or line that survive every rule unchanged: all but
// white space, quotes, apostrophes, commas and FS (which may be added,
// dropped or swapped for one another).
bool isContent(char byte) {
    return !fuzzing::isSpace(byte) && byte != '"' && byte != '\'' && byte != ',' && byte != '\x1c';
}

// Whether a record and a line hold the same content bytes in the same order.
// Compared in place: this runs for every record of every input.
bool sameContent(std::string_view record, std::string_view line) {
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < record.size() && !isContent(record[i])) ++i;
        while (j < line.size() && !isContent(line[j])) ++j;
        if (i == record.size() || j == line.size()) return i == record.size() && j == line.size();
        if (record[i++] != line[j++]) return false;
    }
}

// Splits one record (CR LF removed) into its fields, checking the enclosing
// rules on the way.
void checkRecord(std::string_view record) {
    std::size_t i = 0;
    for (;;) {
        if (i < record.size() && record[i] == '"') {
            const std::size_t close = record.find('"', i + 1);
            FUZZ_CHECK(close != std::string_view::npos);
            const std::string_view field = record.substr(i + 1, close - i - 1);
            FUZZ_CHECK(field.find(',') != std::string_view::npos);
            i = close + 1;
        } else {
            const std::size_t comma = std::min(record.find(',', i), record.size());
            FUZZ_CHECK(record.substr(i, comma - i).find('"') == std::string_view::npos);
            i = comma;
        }
        if (i == record.size()) return;
        FUZZ_CHECK(record[i] == ',');
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Params params(data, size);
    const std::size_t fastPiece = params.size(40), fastBlock = params.size(40);
    const std::size_t referencePiece = params.size(40), referenceBlock = params.size(40);
    const std::string_view input = params.rest();

    static Converted reference, fast;
    convert(input, false, referencePiece, referenceBlock, reference);
    for (const trovek::Kernels& set : trovek::supportedKernels()) {
        trovek::useKernels(set);
        convert(input, true, fastPiece, fastBlock, fast);
        FUZZ_CHECK(fast.output == reference.output);
        FUZZ_CHECK(fast.malformed == reference.malformed);
        FUZZ_CHECK(fast.report.lines == reference.report.lines);
        FUZZ_CHECK(fast.report.skippedLines == reference.report.skippedLines);
    }
    FUZZ_CHECK(fast.report.skippedLines == fast.malformed.size());

    // The parallel loop, on a share of inputs and a number of threads the
    // input chooses, matches too.
    if (takesParallelLoop({reinterpret_cast<const char*>(data), size})) {
        static trovek::WorkerPool pool(3);
        static Converted parallel;
        static trovek::AlignedBytes storage;
        trovek::MemorySource source(input, fastPiece);
        trovek::BlockReader reader(source, fastBlock, std::move(storage));
        trovek::StringSink sink(std::move(parallel.output));
        parallel.malformed.clear();
        const unsigned threads = static_cast<unsigned>(2 + (fastPiece + fastBlock) % 3);
        parallel.report = trovek::runParallelConversion(
            reader, sink, threads, [](std::uint64_t line) { parallel.malformed.push_back(line); }, &pool);
        storage = reader.takeStorage();
        parallel.output = sink.take();
        FUZZ_CHECK(parallel.output == reference.output);
        FUZZ_CHECK(parallel.malformed == reference.malformed);
        FUZZ_CHECK(parallel.report.lines == reference.report.lines);
    }

    // Malformed lines come in input order, each once.
    for (std::size_t i = 1; i < fast.malformed.size(); ++i) FUZZ_CHECK(fast.malformed[i - 1] < fast.malformed[i]);
    static std::vector<std::string_view> lines, kept;
    fuzzing::splitLines(input, lines);
    FUZZ_CHECK(fast.report.lines == lines.size());
    kept.clear();
    auto nextMalformed = fast.malformed.begin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (nextMalformed != fast.malformed.end() && *nextMalformed == i + 1) {
            FUZZ_CHECK(lines[i].find('"') != std::string_view::npos);
            ++nextMalformed;
            continue;
        }
        if (!isBlank(lines[i]) && !isComment(lines[i])) kept.push_back(lines[i]);
    }
    FUZZ_CHECK(nextMalformed == fast.malformed.end());

    std::string_view output = fast.output;
    std::size_t records = 0;
    while (!output.empty()) {
        const std::size_t end = output.find_first_of("\r\n");
        FUZZ_CHECK(end != std::string_view::npos && output.substr(end, 2) == "\r\n");
        const std::string_view record = output.substr(0, end);
        checkRecord(record);
        FUZZ_CHECK(records < kept.size());
        FUZZ_CHECK(sameContent(record, kept[records]));
        ++records;
        output.remove_prefix(end + 2);
    }
    FUZZ_CHECK(records == kept.size());
    return 0;
}
