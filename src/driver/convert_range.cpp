// The lines of a range of a file, for programs that convert one large file
// in ranges on several machines at once.
#include <algorithm>

#include "driver/conversion.h"
#include "driver/file_output.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "textio/file_error.h"
#include "textio/file_range.h"

namespace trovek {

int convertRange(const Command& command, NamedInput& input) {
    const ProgramOptions& options = command.forPrograms;
    InputFile& file = input.file();
    // Reads at offsets: a pipe has none, and a compressed file's offsets are
    // not its records'.
    if (!file.isRegularFile()) throw FileError(file.name(), "a range is read from a file, not a pipe: name the file");
    if (input.kind() != InputKind::plain)
        throw FileError(file.name(), "a range is cut from an uncompressed file; convert this one whole");
    const std::uint64_t size = file.size().value_or(0);
    FileRange range(file, std::min(options.range->from, size), std::min(options.range->to, size));
    const Filing filing{file.name(), range.end() - range.begin(),
                        [&range] { return std::make_unique<BorrowedSource>(range); }};
    const FileConversion done =
        convertIntoFile(input, filing, {*command.output, options.writeAt, command.only ? &*command.only : nullptr}, JobRunner(options.threads));
    std::string answer = "range ";
    answer.append(std::to_string(range.begin())).append(" ").append(std::to_string(range.end()));
    answer.append(" lines ").append(std::to_string(done.report.lines));
    answer.append(done.sawEndOfText ? " end-of-text yes" : " end-of-text no");
    answer.append(" bytes ").append(std::to_string(done.written)).append("\n");
    return worseStatus(statusOf(done.report), print(answer));
}

}  // namespace trovek
