#include "driver/file_output.h"

#include "driver/conversion.h"
#include "driver/interrupts.h"
#include "driver/messages.h"
#include "driver/modes.h"
#include "driver/progress.h"
#include "driver/refusal.h"
#include "textio/output.h"

namespace trovek {
namespace {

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

OutputFile openOutput(const FileOutput& output) {
    if (output.offset) return OutputFile(output.path, *output.offset);
    if (output.path == kStandardStream) return OutputFile(native::kStandardOutput, std::string(kStandardOutputName));
    return OutputFile(output.path);
}

}  // namespace

FileConversion convertIntoFile(NamedInput& input, const Filing& filing, const FileOutput& output,
                               const JobRunner& runner) {
    InputFile& file = input.file();
    const bool toStandardOutput = output.path == kStandardStream;
    if (const auto refusal = outputRefusal(OutputKind::file, output.path, file.fileId()))
        throw RefusedOutput{toStandardOutput ? std::string(kStandardOutputName) : output.path, *refusal};
    const std::unique_ptr<ByteSource> source = filing.open();
    BlockReader reader(*source);

    OutputFile outputFile = openOutput(output);
    CountingSink counted(outputFile);
    installInterruptHandlers();
    const ProgressLine progress(progressWanted(toStandardOutput), [&file, size = file.size()] {
        return Progress{file.bytesRead(), size.value_or(0), 0, 0};
    });
    FileConversion done;
    done.report = convertFiling(reader, counted, filing.label, runner.threadsFor(reader), output.only);
    outputFile.close();
    done.written = counted.count();
    done.sawEndOfText = reader.sawEndOfText();
    return done;
}

}  // namespace trovek
