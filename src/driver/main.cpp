// trovek: converts a file of FS-separated records to CSV.
//
// Exit status: 0 after a clean run; 1 when a file cannot be opened, read or
// written (or the output would overwrite the input or an existing .fec file,
// or the reader of standard output has gone, or anything else failed); 2
// when the conversion finished but malformed lines were skipped; -1 (255)
// after the usage text, or when an option for programs cannot be taken. A
// stop signal ends the process as that signal.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/archive.h"
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/output_name.h"
#include "driver/progress.h"
#include "engine/convert.h"
#include "textio/block_reader.h"
#include "textio/file_error.h"
#include "textio/file_range.h"
#include "textio/gzip_source.h"
#include "textio/input_file.h"
#include "textio/input_kind.h"
#include "textio/native_file.h"
#include "textio/output.h"
#include "textio/stop_request.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace trovek {
namespace {


constexpr std::string_view kUsage =
    "trovek: converts an FS-separated .fec file to CSV\r\n"
    "Usage: trovek 123.fec [out.csv]\r\n"
    "if the second parameter is specified, that will be used as the output\r\n"
    "if not, 123.csv will be the output\r\n";

// `--help` or `-h` as the only argument. Every other argument is a name: a
// file named --help is reached as ./--help.
constexpr std::string_view kHelp =
    "Usage: trovek INPUT [OUTPUT]\n"
    "Converts a file of FS-separated records (.fec) to CSV.\n"
    "\n"
    "  INPUT   a .fec file, the same compressed with gzip, or a zip archive of\n"
    "          .fec files; - reads standard input\n"
    "  OUTPUT  the CSV file, or for an archive the folder, - writes standard\n"
    "          output; without it, INPUT's name cut at its first full stop, and\n"
    "          .csv added for a file (x.fec.gz -> x.csv, day.zip -> day)\n"
    "\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 converted; 1 a file could not be read or written, or was\n"
    "refused; 2 malformed lines were skipped; 255 no input named, or an\n"
    "option for programs that could not be taken.\n";

constexpr std::string_view kVersion = "trovek " TROVEK_VERSION "\n";

// Options for programs that drive trovek (a cluster's workers, say), each
// written `--name=value` before INPUT; the manual page lists them under "FOR
// PROGRAMS". They leave the output's bytes as they are.
struct ToolOptions {
    unsigned threads = 0;  // at most this many converting threads; 0: every usable processor
    // Converts only the lines that start from the first offset to the one
    // before the second (textio/file_range.h), and reports the cuts.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    // With a range: its records are written into the output from this
    // offset on, the rest of the file left as it is, so that ranges
    // converted at once fill in one file where each belongs.
    std::optional<std::uint64_t> writeAt;
    // With a zip archive into a folder: converts only the members dealt to
    // this share of the run (driver/archive.h).
    std::optional<Share> share;
};

// A tool option that cannot be taken: "trovek: <argument>: <reason>" and the
// usage status.
struct UsageError {
    std::string argument;
    std::string_view reason;
};

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Takes the tool options off the front of `args` (after the program's name).
ToolOptions takeToolOptions(std::vector<std::string>& args) {
    ToolOptions options;
    std::size_t taken = 1;
    for (; taken < args.size(); ++taken) {
        const std::string_view arg = args[taken];
        if (arg.starts_with("--threads=")) {
            const auto threads = wholeNumber(arg.substr(10));
            if (!threads || *threads == 0 || *threads > 1024)
                throw UsageError{std::string(arg), "the number of threads is a whole number from 1 to 1024"};
            options.threads = static_cast<unsigned>(*threads);
        } else if (arg.starts_with("--range=")) {
            const std::string_view bounds = arg.substr(8);
            const std::size_t dash = bounds.find('-');
            const auto from = wholeNumber(bounds.substr(0, dash));
            const auto to = dash == std::string_view::npos ? std::nullopt : wholeNumber(bounds.substr(dash + 1));
            if (!from || !to || *from > *to)
                throw UsageError{std::string(arg), "a range is FROM-TO, two byte offsets, FROM not above TO"};
            options.range.emplace(*from, *to);
        } else if (arg.starts_with("--share=")) {
            const std::string_view share = arg.substr(8);
            const std::size_t slash = share.find('/');
            const auto index = wholeNumber(share.substr(0, slash));
            const auto count = slash == std::string_view::npos ? std::nullopt : wholeNumber(share.substr(slash + 1));
            if (!index || !count || *index >= *count)
                throw UsageError{std::string(arg), "a share is K/N, N shares and K from 0 to N-1"};
            options.share = Share{*index, *count};
        } else if (arg.starts_with("--write-at=")) {
            options.writeAt = wholeNumber(arg.substr(11));
            if (!options.writeAt) throw UsageError{std::string(arg), "the offset is a whole number of bytes"};
        } else {
            break;
        }
    }
    args.erase(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(taken));
    if (options.writeAt && !options.range) throw UsageError{"--write-at", "goes with --range"};
    if (options.share && options.range) throw UsageError{"--share", "goes without --range"};
    return options;
}

void writeTo(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// "-" as the input path is standard input, and as the output path standard
// output; a file of that name is reached as "./-".
bool isStandardStream(std::string_view path) { return path == kStandardStream; }

std::string inputNameOf(const std::string& inputPath) {
    return isStandardStream(inputPath) ? std::string(kStandardInputName) : inputPath;
}

std::string outputNameOf(const std::string& outputPath) {
    return isStandardStream(outputPath) ? std::string(kStandardOutputName) : outputPath;
}

InputFile openInput(const std::string& inputPath) {
    if (isStandardStream(inputPath)) return InputFile(native::kStandardInput, inputNameOf(inputPath));
    return InputFile(inputPath);
}

OutputFile openOutput(const std::string& outputPath) {
    if (isStandardStream(outputPath)) return OutputFile(native::kStandardOutput, outputNameOf(outputPath));
    return OutputFile(outputPath);
}

// An output refused before it is opened, truncated or written.
struct RefusedOutput {
    std::string file;
    std::string_view reason;
};

// Refuses an output that is the input file itself, by any spelling or link,
// or already open as standard output, and an existing .fec file: CSV is never
// written over an input, whichever argument named it.
void refuseOutput(const InputFile& inputFile, const std::string& outputPath) {
    const std::optional<native::FileId> input = inputFile.fileId();
    // An output that does not exist yet is not the input.
    const std::optional<native::FileId> output =
        isStandardStream(outputPath) ? native::fileIdOf(native::kStandardOutput) : native::fileIdOf(outputPath);
    if (input && input == output) throw RefusedOutput{outputNameOf(outputPath), kOutputIsTheInput};
    if (!isStandardStream(outputPath) && isExistingInputFile(outputPath))
        throw RefusedOutput{outputPath, "is an existing .fec file, or a link to one; refusing to write CSV over it"};
}

// Counts the bytes it passes on.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteSink& sink) : sink_(sink) {}
    void write(std::string_view bytes) override {
        sink_.write(bytes);
        count_ += bytes.size();
    }
    std::uint64_t count() const noexcept { return count_; }

private:
    ByteSink& sink_;
    std::uint64_t count_ = 0;
};

// Where the records go and how many bytes they made.
struct Destination {
    const std::string& path;
    std::optional<std::uint64_t> offset;  // into an existing file, left as it is around them
    std::uint64_t written = 0;
};

// Converts the records `source` holds, read from `inputFile` (itself, a
// range of it, or inflated from it), into `destination` on up to `threads`
// threads. `sawEndOfText` tells whether a 0x1A ended the input before its end.
ConversionReport convertRecords(InputFile& inputFile, ByteSource& source, Destination& destination,
                                unsigned threads, bool& sawEndOfText) {
    BlockReader input(source);
    const std::string& outputPath = destination.path;
    refuseOutput(inputFile, outputPath);

    OutputFile outputFile = destination.offset ? OutputFile(outputPath, *destination.offset) : openOutput(outputPath);
    CountingSink counted(outputFile);
    installInterruptHandlers();
    const auto onMalformed = [&inputFile](std::uint64_t lineNumber) {
        reportProblem(inputFile.name(), malformedLineReason(lineNumber));
    };
    const ProgressLine progress(progressWanted(isStandardStream(outputPath)), [&inputFile, size = inputFile.size()] {
        return Progress{inputFile.bytesRead(), size.value_or(0), 0, 0};
    });
    const ConversionReport report = convert(input, counted, threads, onMalformed);
    outputFile.close();
    destination.written = counted.count();
    sawEndOfText = input.sawEndOfText();
    return report;
}

int statusOf(const ConversionReport& report) { return report.skippedLines == 0 ? 0 : kExitSkippedLines; }

// Prints an answer to standard output: status 0, or 1 if it could not be
// written (`trovek --help > /dev/full`).
int print(std::string_view text) {
    errno = 0;
    writeTo(stdout, text);
    if (!std::ferror(stdout)) return 0;
    reportProblem(kStandardOutputName, lastSystemError().message());
    return kExitFileError;
}

// Converts the lines of a range of `inputFile`, then tells on standard output
// where the range was cut, how many line ends it held, whether a 0x1A ended
// it and how many bytes of records it wrote: "range BEGIN END lines COUNT
// end-of-text yes|no bytes COUNT". Its messages
// number lines from the range's first; whoever joins the ranges adds the
// line ends before it.
int convertRange(InputFile& inputFile, InputKind kind, const ToolOptions& options, const std::string& outputPath,
                 unsigned threads) {
    const std::pair<std::uint64_t, std::uint64_t> bounds = *options.range;
    // Reads at offsets: a pipe has none, and a compressed file's offsets are
    // not its records'.
    if (!inputFile.isRegularFile())
        throw FileError(inputFile.name(), "a range is read from a file, not a pipe: name the file");
    if (kind != InputKind::plain)
        throw FileError(inputFile.name(), "a range is cut from an uncompressed file; convert this one whole");
    const std::uint64_t size = inputFile.size().value_or(0);
    FileRange window(inputFile, std::min(bounds.first, size), std::min(bounds.second, size));
    bool sawEndOfText = false;
    Destination destination{outputPath, options.writeAt};
    const ConversionReport report = convertRecords(inputFile, window, destination, threads, sawEndOfText);
    std::string answer = "range ";
    answer.append(std::to_string(window.begin())).append(" ").append(std::to_string(window.end()));
    answer.append(" lines ").append(std::to_string(report.lines));
    answer.append(sawEndOfText ? " end-of-text yes" : " end-of-text no");
    answer.append(" bytes ").append(std::to_string(destination.written)).append("\n");
    return worseStatus(statusOf(report), print(answer));
}

// After a 0x1A, the rest of a pipe or terminal is read and dropped, as a
// filter that consumed its input would: its writer is not killed by SIGPIPE
// (which `set -o pipefail` would report). A file is not read further. The
// output is whole and closed by now, so a signal may end the wait at once.
void discardRest(InputFile& input) {
    if (input.isRegularFile()) return;
    const SafePoint safePoint;
    char bytes[64 * 1024];
    while (input.readSome(bytes, sizeof bytes) != 0) {
    }
}

// An archive's output, named only by its input: a folder beside it, named
// by the naming rule without the ".csv" (day.zip -> day).
std::string archiveFolderFor(const std::string& inputPath) {
    std::string folder = outputNameFor(inputPath);
    folder.resize(folder.size() - std::string_view(".csv").size());
    return folder;
}

int convertInput(const std::vector<std::string>& args, const ToolOptions& options) {
    const std::string& inputPath = args[1];
    const unsigned threads = options.threads == 0 ? usableProcessors() : std::min(options.threads, usableProcessors());
    InputFile inputFile = openInput(inputPath);
    // The look at the first bytes is also the first read: it finds an input
    // that opens but cannot be read (a directory, say) before any output is
    // created or truncated.
    const InputKind kind = recogniseInput(inputFile);
    if (options.range) {
        // Its answer is on standard output.
        if (args.size() < 3 || isStandardStream(args[2]))
            throw UsageError{"--range", "writes to an output file, named after INPUT"};
        return convertRange(inputFile, kind, options, args[2], threads);
    }
    if (options.share) {
        // Shares of a run write into one folder; standard output has one order.
        if (args.size() > 2 && isStandardStream(args[2]))
            throw UsageError{"--share", "writes into a folder, not standard output"};
        if (kind != InputKind::zip)
            throw FileError(inputFile.name(), "a share is taken of a zip archive's members; convert this file whole");
    }
    if (kind == InputKind::zip) {
        // A zip archive's directory is at its end.
        if (!inputFile.isRegularFile())
            throw FileError(inputFile.name(), "a zip archive is read from a file, not a pipe: name the archive's file");
        const std::string folder = args.size() > 2 ? args[2] : archiveFolderFor(inputPath);
        installInterruptHandlers();
        ArchiveProgress counted;
        const ProgressLine progress(progressWanted(isStandardStream(folder)), [&counted] { return counted.snapshot(); });
        return convertArchive(inputFile, folder, threads, options.share.value_or(Share{}), &counted);
    }
    // Standard input has no name to derive an output name from.
    const std::string outputPath = args.size() > 2                  ? args[2]
                                   : isStandardStream(inputPath) ? std::string(kStandardStream)
                                                                 : outputNameFor(inputPath);
    bool sawEndOfText = false;
    Destination destination{outputPath, std::nullopt};
    int status;
    if (kind == InputKind::gzip) {
        // Inflating stops here, before the rest of its input is dropped.
        GzipSource inflated(inputFile, inputFile.name());
        status = statusOf(convertRecords(inputFile, inflated, destination, threads, sawEndOfText));
    } else {
        status = statusOf(convertRecords(inputFile, inputFile, destination, threads, sawEndOfText));
    }
    if (sawEndOfText) discardRest(inputFile);
    return status;
}

int run(std::vector<std::string> args) {
    ToolOptions options;
    try {
        options = takeToolOptions(args);
    } catch (const UsageError& error) {
        reportProblem(error.argument, error.reason);
        return kExitUsage;
    }
    if (args.size() < 2) {
        writeTo(stdout, kUsage);
        return kExitUsage;
    }
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) return print(kHelp);
    if (args.size() == 2 && args[1] == "--version") return print(kVersion);
    try {
        const int status = convertInput(args, options);
        // A stop requested after the run's last stop point ends the process
        // as the signal all the same, not as a finished run.
        const SafePoint endOfRun;
        return status;
    } catch (const UsageError& error) {
        reportProblem(error.argument, error.reason);
        return kExitUsage;
    } catch (const RefusedOutput& refusal) {
        reportProblem(refusal.file, refusal.reason);
        return kExitFileError;
    } catch (const FileError& error) {
        // A failure while a stop is requested (a write or close the signal
        // interrupted, say) ends as the signal: the output is whole by now.
        const SafePoint stop;
        // The reader of standard output has gone (`trovek x.fec - | head`),
        // and SIGPIPE, which would have ended trovek quietly, is ignored or
        // does not exist: end as quietly, with a failure status.
        if (error.reason() == std::errc::broken_pipe && error.file() == kStandardOutputName) return kExitFileError;
        reportProblem(error.file(), error.message());
        return kExitFileError;
    } catch (const std::bad_alloc&) {
        const SafePoint stop;
        // A line longer than memory allows: the records before it are in the file.
        reportProblem(inputNameOf(args[1]), std::make_error_code(std::errc::not_enough_memory).message());
        return kExitFileError;
    }
}

// Runs `entry`; an exception no handler expected ends the run as a failure
// that says why, not as a crash.
template <class Entry>
int guarded(const Entry& entry) noexcept {
    try {
        return entry();
    } catch (const std::exception& error) {
        reportFailure(error.what());
    } catch (...) {
        reportFailure("an unexpected failure");
    }
    return kExitFileError;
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
        for (int i = 0; i < argc; ++i) {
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
    return trovek::guarded([argc, argv] { return trovek::run(std::vector<std::string>(argv, argv + argc)); });
}

#endif
