// What a conversion wrote and reported, and a way to run a loop in memory:
// what the conversion tests compare between loops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/conversion_report.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {

struct Converted {
    std::string output;
    std::vector<std::uint64_t> malformedLines;
    std::uint64_t lines = 0;

    bool operator==(const Converted&) const = default;
};

using ConversionLoop = ConversionReport (*)(BlockReader&, OutputBuffer&, const MalformedLineHandler&);

// Converts `input` with `loop`, the input handed over in reads of `readSize`
// bytes and read in blocks of `block` bytes.
inline Converted convertWith(ConversionLoop loop, std::string_view input, std::size_t readSize = 1 << 20,
                             std::size_t block = 1 << 16) {
    MemorySource source(input, readSize);
    BlockReader reader(source, block);
    StringSink sink;
    OutputBuffer output(sink);
    Converted result;
    const auto onMalformed = [&result](std::uint64_t line) { result.malformedLines.push_back(line); };
    result.lines = loop(reader, output, onMalformed).lines;
    output.flush();
    result.output = sink.bytes();
    return result;
}

}  // namespace trovek
