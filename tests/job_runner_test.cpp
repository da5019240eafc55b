#include <gtest/gtest.h>

#include <algorithm>

#include "driver/job_runner.h"
#include "textio/block_reader.h"
#include "textio/byte_source.h"

namespace trovek {
namespace {

// An input of one kind, never read.
struct Kind final : ByteSource {
    bool regular = false, pipe = false, inflated = false;
    std::size_t readSome(char*, std::size_t) override { return 0; }
    bool isRegularFile() const override { return regular; }
    bool isPipe() const override { return pipe; }
    bool isInflated() const override { return inflated; }
};

TEST(JobRunner, ByDefaultAFileConvertsOnNoMoreThreadsThanItsWriterKeepsBusy) {
    const unsigned usable = usableProcessors();
    Kind file, gzip, pipe, terminal;
    file.regular = true;
    gzip.pipe = gzip.inflated = true;
    pipe.pipe = true;
    BlockReader fileReader(file), gzipReader(gzip), pipeReader(pipe), terminalReader(terminal);
    // Beside a pipe's writer, one processor is left for it.
    const unsigned besideWriter = usable > 2 ? usable - 1 : 1;

    const JobRunner byDefault(0);
    EXPECT_EQ(byDefault.threadsFor(fileReader), std::min(usable, 2u));
    EXPECT_EQ(byDefault.threadsFor(gzipReader), usable > 2 ? std::min(besideWriter, 2u) : 1u);
    EXPECT_EQ(byDefault.threadsFor(pipeReader), usable > 2 ? std::min(besideWriter, 2u) : 1u);
    EXPECT_EQ(byDefault.threadsFor(terminalReader), 1u);

    // Asked for, as many as the processors allow.
    const JobRunner asked(64);
    EXPECT_EQ(asked.threadsFor(fileReader), std::min(usable, 64u));
    EXPECT_EQ(asked.threadsFor(gzipReader), usable > 2 ? std::min(besideWriter, 64u) : 1u);
    EXPECT_EQ(JobRunner(1).threadsFor(fileReader), 1u);
}

}  // namespace
}  // namespace trovek
