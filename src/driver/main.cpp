// trovek: converts a file of FS-separated records to CSV.
//
// Exit status: 0 after a clean run; 1 when a file cannot be opened, read or
// written (or the output would overwrite the input); 2 when the conversion
// finished but malformed lines were skipped; -1 (255) after the usage text.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/conversion.h"
#include "driver/interrupts.h"
#include "driver/output_name.h"
#include "textio/file_error.h"
#include "textio/input.h"
#include "textio/native_file.h"
#include "textio/output.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace trovek {
namespace {

constexpr int kExitUsage = -1;
constexpr int kExitFileError = 1;
constexpr int kExitSkippedLines = 2;

constexpr std::string_view kUsage =
    "trovek: converts an FS-separated .fec file to CSV\r\n"
    "Usage: trovek 123.fec [out.csv]\r\n"
    "if the second parameter is specified, that will be used as the output\r\n"
    "if not, 123.csv will be the output\r\n";

void writeTo(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void reportProblem(std::string_view file, std::string_view reason) {
    std::string message = "trovek: ";
    message.append(file).append(": ").append(reason).append("\n");
    writeTo(stderr, message);
}

// Refuses an output path that names the input file itself, by any spelling or
// link, before the output is opened and truncated.
void refuseSameFile(const std::string& inputPath, const std::string& outputPath) {
    std::error_code ignored;  // an output that does not exist yet is not the input
    if (std::filesystem::equivalent(native::pathOf(inputPath), native::pathOf(outputPath), ignored))
        throw FileError(outputPath, std::make_error_code(std::errc::file_exists));
}

int convertFile(const std::string& inputPath, const std::string& outputPath) {
    InputFile inputFile(inputPath);
    BlockReader input(inputFile);
    // The first read finds an input that opens but cannot be read (a
    // directory, say) before the output is created or truncated.
    input.refill();
    refuseSameFile(inputPath, outputPath);

    OutputFile outputFile(outputPath);
    OutputBuffer output(outputFile);
    installInterruptHandlers();
    const ConversionReport report = runConversion(input, output, [&inputPath](std::uint64_t lineNumber) {
        reportProblem(inputPath, "line " + std::to_string(lineNumber) +
                                     ": quoted field followed by text other than a field separator; line skipped");
    });
    output.flush();
    outputFile.close();
    return report.skippedLines == 0 ? 0 : kExitSkippedLines;
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        writeTo(stdout, kUsage);
        return kExitUsage;
    }
    const std::string& inputPath = args[1];
    const std::string outputPath = args.size() > 2 ? args[2] : outputNameFor(inputPath);
    try {
        return convertFile(inputPath, outputPath);
    } catch (const FileError& error) {
        if (error.reason() == std::errc::file_exists)
            reportProblem(error.file(), "is the input file; refusing to overwrite it");
        else
            reportProblem(error.file(), error.reason().message());
        return kExitFileError;
    } catch (const std::bad_alloc&) {
        // A line longer than memory allows: the records before it are in the file.
        reportProblem(inputPath, std::make_error_code(std::errc::not_enough_memory).message());
        return kExitFileError;
    }
}

}  // namespace
}  // namespace trovek

#ifdef _WIN32

// The wide-character entry point: every file name arrives intact, whatever
// the ANSI code page, and is carried on as UTF-8.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::u8string name = std::filesystem::path(argv[i]).u8string();
        args.emplace_back(name.begin(), name.end());
    }
    return trovek::run(args);
}

#else

int main(int argc, char** argv) { return trovek::run(std::vector<std::string>(argv, argv + argc)); }

#endif
