// Every input into one table per record kind, in a new or empty folder.
//
// The inputs become a list of filings in run order (driver/table_filings.h).
// A filing alone converts on the threads the job runner gives it; several
// convert at once, one thread each, their rows put in run order by
// driver/run_order.h. The tables are written by driver/table_set.h, and
// named when the whole run is written; a stop signal or a failed write
// leaves none.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <numeric>
#include <span>
#include <system_error>

#include "driver/archive.h"
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "driver/run_order.h"
#include "driver/table_filings.h"
#include "driver/table_set.h"
#include "engine/convert.h"
#include "textio/block_size.h"
#include "textio/file_error.h"
#include "textio/native_file.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace trovek {
namespace {

unsigned long processId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Why the tables cannot go into `folder`, if so; otherwise it exists after.
std::optional<std::string> folderRefusal(const std::string& folder) {
    const std::filesystem::path path = native::pathOf(folder);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) return "not a folder; tables are written into a folder";
        const std::filesystem::directory_iterator entries(path, error);
        if (error) return error.message();
        if (entries != std::filesystem::directory_iterator())
            return "not empty; tables are written into a new or empty folder";
        return std::nullopt;
    }
    std::filesystem::create_directories(path, error);
    if (error) return error.message();
    return std::nullopt;
}

// What a run's filings share, and what it counts.
struct TablesRun {
    TableSet& tables;
    const TablesRequest& request;
    const KindPatterns* only;
    const JobRunner& runner;
    ArchiveProgress& progress;
};

// Converts one filing's rows into `sink` on `threads` threads (0: as many
// as the runner gives a filing alone), waiting for `turn` before a long
// line. A fault reading the filing is told here and ends it with its whole
// records before the fault in the tables; every other failure is thrown.
int convertFilingRows(const TablesRun& run, const TableFiling& filing, TableSink& sink, unsigned threads,
                      LongLineTurn* turn = nullptr) {
    try {
        const std::unique_ptr<ByteSource> source = filing.open();
        CountingSource counted(*source, run.progress.bytesDone);
        BlockReader reader(counted, kBlockSize);
        if (turn != nullptr) reader.waitForLongLinesWith(*turn);
        TableFormat format{filing.column, run.request.rawBytes, run.only,
                           [&run](std::string_view key) { return run.tables.knownWidth(key); }};
        convertToTables(reader, sink, format, threads != 0 ? threads : run.runner.threadsFor(reader));
        return 0;
    } catch (const FileError& error) {
        if (error.file() != filing.label) throw;
        reportProblem(error.file(), error.message());
    } catch (const std::bad_alloc&) {
        reportProblem(filing.label, std::make_error_code(std::errc::not_enough_memory).message());
    }
    return kExitFileError;
}

// One filing, on as many threads as the runner gives a filing alone.
int convertAlone(const TablesRun& run, const TableFiling& filing) {
    const int status = convertFilingRows(run, filing, run.tables, 0);
    run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
    return status;
}

// Several filings at once, one thread each. The first failure that ends
// the whole run (a table's write, say) is thrown once every lane has stopped.
int convertConcurrently(const TablesRun& run, std::span<const TableFiling> filings) {
    if (filings.size() == 1) return convertAlone(run, filings.front());
    RunOrder order(run.tables, filings.size(), run.runner.lanesFor(filings.size()));
    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<std::size_t> inOrder(filings.size());
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    const int status = run.runner.runConcurrently(inOrder, [&](std::size_t job, unsigned) {
        try {
            RunOrder::Rows rows(order, job);
            const int filingStatus = convertFilingRows(run, filings[job], rows, 1, &rows);
            order.finished(job);
            run.progress.membersDone.fetch_add(1, std::memory_order_relaxed);
            return filingStatus;
        } catch (const RunAbandoned&) {
        } catch (...) {
            const std::lock_guard guard(failureLock);
            if (!failure) failure = std::current_exception();
            order.abandon();
        }
        return kExitFileError;
    });
    if (failure) std::rethrow_exception(failure);
    return status;
}

// A large plain file converts alone, on every thread it can use; the
// filings between such files convert at once, each on one.
constexpr std::uint64_t kLargeFiling = 16 * 1024 * 1024;

bool convertsAlone(const TableFiling& filing) { return filing.readAhead && filing.size >= kLargeFiling; }

int convertAll(const TablesRun& run, const std::vector<TableFiling>& filings) {
    run.progress.members = filings.size();
    run.progress.bytes = std::accumulate(filings.begin(), filings.end(), std::uint64_t{0},
                                         [](std::uint64_t sum, const TableFiling& filing) { return sum + filing.size; });
    int status = 0;
    for (auto first = filings.begin(); first != filings.end();) {
        if (convertsAlone(*first)) {
            status = worseStatus(status, convertAlone(run, *first++));
            continue;
        }
        const auto last = std::find_if(first, filings.end(), convertsAlone);
        status = worseStatus(status, convertConcurrently(run, {first, last}));
        first = last;
    }
    return status;
}

}  // namespace

int convertTables(const Command& command) {
    const TablesRequest& request = *command.tables;
    installInterruptHandlers();
    if (const std::optional<std::string> refusal = folderRefusal(request.folder)) {
        reportProblem(request.folder, *refusal);
        return kExitFileError;
    }
    TableFilings inputs(request);
    int status = inputs.plan();
    ArchiveProgress progress;
    const ProgressLine line(progressWanted(false), [&progress] {
        Progress now = progress.snapshot();
        now.unit = "filings";
        return now;
    });
    const JobRunner runner(command.forPrograms.threads);
    const TemporaryFilesRemovedOnStop removedOnStop;
    TableSet tables(request.folder, ".trovek-" + std::to_string(processId()) + "-");
    const TablesRun run{tables, request, command.only ? &*command.only : nullptr, runner, progress};
    try {
        status = worseStatus(status, convertAll(run, inputs.filings()));
        tables.finish();
    } catch (const TooManyKinds& many) {
        reportProblem(request.folder, "more than " + std::to_string(many.bound) +
                                          " record kinds, more tables than a run writes; no table written");
        return kExitFileError;
    } catch (const TableNameClash& clash) {
        reportProblem(clash.file, "the name of the tables of kinds " + quotedName(clash.first) + " and " +
                                      quotedName(clash.second) + "; no table written");
        return kExitFileError;
    } catch (const FileError& error) {
        endIfStopHeld();
        reportProblem(error.file(), error.message() + "; no table written");
        return kExitFileError;
    }
    return status;
}

}  // namespace trovek
