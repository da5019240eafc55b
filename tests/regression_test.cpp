// Inputs that once broke the converter, found by fuzzing; the sanitizer build
// is what sees most of these go wrong.
#include <gtest/gtest.h>

#include <string>

#include "engine/streaming.h"
#include "support/memory_source.h"
#include "support/string_sink.h"
#include "textio/block_reader.h"
#include "textio/output.h"

namespace trovek {
namespace {

// A reader that has read nothing yet has an empty block with no storage
// behind it: searching it must not hand a null pointer to memchr, which is
// undefined even for zero bytes.
TEST(Regression, FastLoopOnAReaderThatHasReadNothing) {
    MemorySource source("");
    BlockReader reader(source);
    StringSink sink;
    OutputBuffer output(sink);
    int malformed = 0;
    const ConversionReport report = runStreamingConversion(reader, output, [&malformed](std::uint64_t) { ++malformed; });
    output.flush();
    EXPECT_EQ(sink.bytes(), "");
    EXPECT_EQ(report.lines, 0u);
    EXPECT_EQ(malformed, 0);
}

// Empty fields appended to a buffer that holds nothing yet: neither side has
// storage, and memcpy must not see their null pointers.
TEST(Regression, EmptyAppendsToAnEmptyBuffer) {
    StringSink sink;
    OutputBuffer output(sink);
    output.append(std::string_view{});
    output.append("");
    output.flush();
    EXPECT_EQ(sink.bytes(), "");

    MemorySource source(std::string_view{});
    BlockReader reader(source);
    EXPECT_FALSE(reader.refill());
}

}  // namespace
}  // namespace trovek
