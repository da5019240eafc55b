// A plain or gzip input into its CSV file, or standard output.
#include "driver/conversion.h"
#include "driver/file_output.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "driver/naming.h"
#include "textio/stop_request.h"

namespace trovek {
namespace {

// After a 0x1A, the rest of a pipe or terminal is read and dropped, as a
// filter that consumed its input would: its writer is not killed by SIGPIPE
// (which `set -o pipefail` would report). A file is not read further. The
// output is whole and closed by now, so a signal may end the wait at once.
void discardRest(InputFile& input) {
    if (input.isRegularFile()) return;
    const SafePoint whileWaiting;
    char bytes[64 * 1024];
    while (input.readSome(bytes, sizeof bytes) != 0) {
    }
}

}  // namespace

int convertFile(const Command& command, NamedInput& input) {
    // Standard input has no name to derive an output name from.
    const std::string outputPath = command.output        ? *command.output
                                   : command.input == "-" ? std::string(kStandardStream)
                                                          : outputNameFor(command.input);
    const JobRunner runner(command.forPrograms.threads);
    // A gzip stream is inflated only once its output is taken; after a 0x1A
    // it is inflated to its end and checked, which reads its input to the end.
    const FileConversion done = convertIntoFile(input, input.whole(), {outputPath, std::nullopt, command.only ? &*command.only : nullptr}, runner);
    if (done.sawEndOfText) discardRest(input.file());
    return statusOf(done.report);
}

}  // namespace trovek
