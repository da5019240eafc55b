// Every member's records onto standard output, in directory order.
#include <numeric>

#include "driver/archive.h"
#include "driver/messages.h"
#include "textio/file_error.h"
#include "textio/native_file.h"

namespace trovek {

int convertToStandardOutput(const ArchiveRun& run, const std::vector<const PlannedMember*>& converted) {
    std::vector<std::size_t> order(converted.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    run.countToDo(run.sizesOf(converted), order);
    OutputFile output(native::kStandardOutput, std::string(kStandardOutputName));
    AlignedBytes storage;
    try {
        const int status = run.runner.runInOrder(converted.size(), [&](std::size_t job) {
            const int done = convertMemberRecords(run, makeJob(run, *converted[job]), output, storage);
            run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
            return done;
        });
        output.close();
        return status;
    } catch (const FileError& error) {
        // Every member after would fail alike. When the reader has gone
        // (`trovek day.zip - | head`), end as quietly as SIGPIPE would.
        if (error.reason() != std::errc::broken_pipe) reportProblem(error.file(), error.message());
        return kExitFileError;
    }
}

}  // namespace trovek
