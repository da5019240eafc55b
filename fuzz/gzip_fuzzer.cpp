// The gzip path. The fuzz input's leading bytes choose how its data is made
// into a gzip file here (into one to four members, some of them empty),
// whether that file is then cut short, has a byte altered or junk appended,
// and the sizes of the reads it comes in and of the buffers it is inflated
// in; or, in one input of four, the data is itself the file, for headers
// with names, comments and extra fields that no deflater here writes. What
// the gzip source hands the streaming loop is held to the conversion of the
// plain bytes: equal when the file is intact; when it is not, a fault is
// reported, and the output holds whole records, a prefix of the intact
// conversion unless a data byte was altered (altered data inflates to
// altered bytes until zlib notices). One input in four also goes through the
// parallel loop on two to four threads of a pool kept for the whole run, the
// gzip source read as a pipe is, and must stop where the streaming loop
// does: the same output, the same fault or none.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/parallel.h"
#include "engine/streaming.h"
#include "fuzz_check.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "support/worker_pool.h"
#include "support/zlib_deflate.h"
#include "textio/block_reader.h"
#include "textio/file_error.h"
#include "textio/gzip_source.h"
#include "textio/output.h"

namespace {

std::string gzipped(std::string_view bytes, int level) {
    trovek::DeflateSettings settings;
    settings.level = level;
    settings.windowBits = 15 + 16;
    const std::optional<std::string> out = trovek::zlibDeflated(bytes, settings);
    FUZZ_CHECK(out);
    return *out;
}

struct Converted {
    std::string output;
    bool fault = false;
};

Converted convert(trovek::ByteSource& source, std::size_t block) {
    trovek::BlockReader reader(source, block);
    trovek::StringSink sink;
    trovek::OutputBuffer output(sink);
    Converted result;
    try {
        trovek::runStreamingConversion(reader, output, [](std::uint64_t) {});
        output.flush();
    } catch (const trovek::FileError&) {
        result.fault = true;
    }
    result.output = sink.bytes();
    return result;
}

bool wholeRecords(const std::string& output) { return output.empty() || output.ends_with("\r\n"); }

// The same file through the parallel loop, on a share of inputs and a number
// of threads the sizes choose, matches the streaming loop's `streamed`.
void checkParallelLoop(std::string_view file, std::size_t readSize, std::size_t block, std::size_t buffer,
                       const Converted& streamed) {
    if ((readSize + block + buffer) % 4 != 0) return;
    static trovek::WorkerPool pool(3);
    trovek::MemorySource compressed(file, readSize);
    trovek::GzipSource source(compressed, "fuzz.gz", buffer);
    trovek::BlockReader reader(source, block);
    trovek::StringSink sink;
    bool fault = false;
    const unsigned threads = static_cast<unsigned>(2 + (readSize + block) % 3);
    try {
        trovek::runParallelConversion(reader, sink, threads, [](std::uint64_t) {}, &pool);
    } catch (const trovek::FileError&) {
        fault = true;
    }
    FUZZ_CHECK(fault == streamed.fault);
    FUZZ_CHECK(sink.bytes() == streamed.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Params params(data, size);
    const unsigned char mode = params.byte();
    const std::size_t readSize = params.size(64);
    const std::size_t block = params.size(256);
    const std::size_t buffer = params.size(512);

    if (mode % 4 == 0) {
        // The data is the file: whatever it holds, no crash, whole records.
        trovek::MemorySource file(params.rest(), readSize);
        trovek::GzipSource source(file, "fuzz.gz", buffer);
        const Converted got = convert(source, block);
        FUZZ_CHECK(wholeRecords(got.output));
        checkParallelLoop(params.rest(), readSize, block, buffer, got);
        return 0;
    }

    const unsigned char damage = params.byte();
    const std::size_t where = params.size(255);
    // Every member but the last as long as one byte says (0 to 255), the
    // last the rest.
    std::size_t lengths[3];
    const std::size_t members = params.size(4);
    for (std::size_t i = 0; i + 1 < members; ++i) lengths[i] = params.byte();
    const std::string_view plain = params.rest();

    std::string file;
    std::size_t from = 0;
    for (std::size_t member = 0; member < members; ++member) {
        const std::size_t length = member + 1 == members ? plain.size() - from : std::min(lengths[member], plain.size() - from);
        file += gzipped(plain.substr(from, length), 1 + static_cast<int>(mode % 9));
        from += length;
    }

    bool intact = true, intactBytes = true;
    switch (damage % 4) {
    case 1:  // cut short
        file.resize(file.size() * where / 256);
        intact = false;
        break;
    case 2:  // a byte altered
        file[file.size() * where / 256] ^= static_cast<char>(1 + damage / 4);
        intact = intactBytes = false;
        break;
    case 3:  // junk after the last member, never the start of another
        file += "\x1f\x8b\x07";
        intact = false;
        break;
    default:
        break;
    }

    trovek::MemorySource plainSource(plain);
    const Converted expected = convert(plainSource, block);
    trovek::MemorySource compressed(file, readSize);
    trovek::GzipSource source(compressed, "fuzz.gz", buffer);
    const Converted got = convert(source, block);

    FUZZ_CHECK(wholeRecords(got.output));
    if (intact) {
        FUZZ_CHECK(!got.fault);
        FUZZ_CHECK(got.output == expected.output);
    }
    // A fault stops the conversion before the line it broke off in. (A file
    // cut at a member boundary is whole members of fewer bytes, no fault, and
    // its last line may convert otherwise than the longer line it was cut
    // from.)
    if (got.fault && intactBytes) FUZZ_CHECK(expected.output.compare(0, got.output.size(), got.output) == 0);
    // Junk is seen, a 0x1A before it or not: the rest is still read and checked.
    if (damage % 4 == 3) FUZZ_CHECK(got.fault);
    checkParallelLoop(file, readSize, block, buffer, got);
    return 0;
}
