// trovek: converts a file of FS-separated records to CSV.
//
// Exit status: 0 after a clean run; 1 when a file cannot be opened, read or
// written, the output would overwrite the input or an existing filing, the
// reader of standard output has gone, or anything else failed; 2 when
// malformed lines were skipped; -1 (255) after the usage text, an option
// that cannot be taken, or more than two names outside the tables mode. A
// stop signal ends the process as that signal.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/filings.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "textio/file_error.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace trovek {
namespace {

int convertInput(const Command& command) {
    NamedInput input(command.input);
    if (command.mode == Mode::range) return convertRange(command, input);
    if (command.forPrograms.share && input.kind() != InputKind::zip)
        throw FileError(input.file().name(), "a share is taken of a zip archive's members; convert this file whole");
    if (input.kind() == InputKind::zip) return convertArchive(command, input);
    return convertFile(command, input);
}

int dispatch(const Command& command) {
    switch (command.mode) {
    case Mode::usage:
        std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
        std::fflush(stdout);
        return kExitUsage;
    case Mode::help: return print(kHelpText);
    case Mode::version: return print(kVersionText);
    case Mode::convert:
    case Mode::range:
    case Mode::tables: break;
    }
    const int status = command.mode == Mode::tables ? convertTables(command) : convertInput(command);
    // A stop requested after the run's last stop point ends the process as
    // the signal all the same, not as a finished run.
    endIfStopHeld();
    return status;
}

// Runs the command line `args` (the program's name left out); every failure
// that ends the run early becomes its message and status here.
int run(std::span<const std::string> args) {
    Command command;
    try {
        command = parseCommandLine(args);
    } catch (const UsageError& error) {
        reportProblem(error.argument, error.reason);
        return kExitUsage;
    }
    try {
        return dispatch(command);
    } catch (const RefusedOutput& refusal) {
        reportProblem(refusal.file, refusal.reason);
        return kExitFileError;
    } catch (const FileError& error) {
        // A failure while a stop is requested (a write or close the signal
        // interrupted, say) ends as the signal: the output is whole by now.
        endIfStopHeld();
        // The reader of standard output has gone (`trovek x.fec - | head`),
        // and SIGPIPE, which would have ended trovek quietly, is ignored or
        // does not exist: end as quietly, with a failure status.
        if (error.reason() == std::errc::broken_pipe && error.file() == kStandardOutputName) return kExitFileError;
        reportProblem(error.file(), error.message());
        return kExitFileError;
    } catch (const std::bad_alloc&) {
        endIfStopHeld();
        // A line longer than memory allows: the records before it are in the file.
        reportProblem(command.input == kStandardStream ? kStandardInputName : command.input,
                      std::make_error_code(std::errc::not_enough_memory).message());
        return kExitFileError;
    }
}

// Runs `entry`, and keeps a console of trovek's own open to show what it said;
// an unexpected exception ends the run as a failure that says why, not a crash.
template <class Entry>
int guarded(const Entry& entry) noexcept {
    int status = kExitFileError;
    try {
        status = entry();
    } catch (const std::exception& error) {
        reportFailure(error.what());
    } catch (...) {
        reportFailure("an unexpected failure");
    }
    keepOwnConsoleOpen(status);
    return status;
}

}  // namespace
}  // namespace trovek

#ifdef _WIN32

// The wide-character entry point: every file name arrives intact, whatever
// the ANSI code page, and is carried on as UTF-8.
int wmain(int argc, wchar_t** argv) {
    // Every byte read and written as it is: no CR LF turned into LF on input,
    // nor LF into CR LF on output.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return trovek::guarded([argc, argv] {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) {
            // An argument that is not valid UTF-16 (an unpaired surrogate)
            // has no UTF-8 form, and names no file this program can open.
            try {
                const std::u8string name = std::filesystem::path(argv[i]).u8string();
                args.emplace_back(name.begin(), name.end());
            } catch (const std::exception& error) {
                throw std::runtime_error("argument " + std::to_string(i) + ": not a name that converts to UTF-8 (" +
                                         error.what() + ")");
            }
        }
        return trovek::run(args);
    });
}

#else

int main(int argc, char** argv) {
    return trovek::guarded([argc, argv] { return trovek::run(std::vector<std::string>(argv + 1, argv + argc)); });
}

#endif
