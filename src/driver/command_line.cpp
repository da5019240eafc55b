#include "driver/command_line.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace trovek {

const std::string_view kUsageText =
    "trovek: converts an FS-separated .fec file to CSV\r\n"
    "Usage: trovek 123.fec [out.csv]\r\n"
    "if the second parameter is specified, that will be used as the output\r\n"
    "if not, 123.csv will be the output\r\n";

const std::string_view kHelpText =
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

const std::string_view kVersionText = "trovek " TROVEK_VERSION "\n";

namespace {

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Two whole numbers with `separator` between them: "FROM-TO", "K/N".
std::optional<std::pair<std::uint64_t, std::uint64_t>> numberPair(std::string_view text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const auto first = wholeNumber(text.substr(0, at));
    const auto second = wholeNumber(text.substr(at + 1));
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

// Each takes an option's value into `options`; false if it cannot be taken.
bool takeThreads(std::string_view value, ProgramOptions& options) {
    const auto threads = wholeNumber(value);
    if (!threads || *threads == 0 || *threads > 1024) return false;
    options.threads = static_cast<unsigned>(*threads);
    return true;
}

bool takeRange(std::string_view value, ProgramOptions& options) {
    const auto bounds = numberPair(value, '-');
    if (!bounds || bounds->first > bounds->second) return false;
    options.range = ByteRange{bounds->first, bounds->second};
    return true;
}

bool takeWriteAt(std::string_view value, ProgramOptions& options) {
    options.writeAt = wholeNumber(value);
    return options.writeAt.has_value();
}

bool takeShare(std::string_view value, ProgramOptions& options) {
    const auto share = numberPair(value, '/');
    if (!share || share->first >= share->second) return false;
    options.share = Share{share->first, share->second};
    return true;
}

enum class Audience { people, programs };

struct Option {
    std::string_view name;
    Audience audience;
    Mode mode;  // for people, what the option alone asks for; for programs, convert
    // For programs: takes the value after "="; `invalid` says what a value is.
    bool (*take)(std::string_view value, ProgramOptions& options);
    std::string_view invalid;
};

constexpr Option kOptions[] = {
    {"--help", Audience::people, Mode::help, nullptr, {}},
    {"-h", Audience::people, Mode::help, nullptr, {}},
    {"--version", Audience::people, Mode::version, nullptr, {}},
    {"--threads", Audience::programs, Mode::convert, takeThreads,
     "the number of threads is a whole number from 1 to 1024"},
    {"--range", Audience::programs, Mode::convert, takeRange, "a range is FROM-TO, two byte offsets, FROM not above TO"},
    {"--write-at", Audience::programs, Mode::convert, takeWriteAt, "the offset is a whole number of bytes"},
    {"--share", Audience::programs, Mode::convert, takeShare, "a share is K/N, N shares and K from 0 to N-1"},
};

// The option for programs `arg` is, if it is one ("--name=value").
const Option* programOption(std::string_view arg) {
    for (const Option& option : kOptions)
        if (option.audience == Audience::programs && arg.starts_with(option.name) &&
            arg.substr(option.name.size()).starts_with('='))
            return &option;
    return nullptr;
}

const Option* peopleOption(std::string_view arg) {
    for (const Option& option : kOptions)
        if (option.audience == Audience::people && arg == option.name) return &option;
    return nullptr;
}

// Which options go together, and with which names.
void checkTogether(const Command& command) {
    const ProgramOptions& options = command.forPrograms;
    if (options.writeAt && !options.range) throw UsageError{"--write-at", "goes with --range"};
    if (options.share && options.range) throw UsageError{"--share", "goes without --range"};
    if (command.mode == Mode::usage || command.mode == Mode::help || command.mode == Mode::version) return;
    // A range's answer is on standard output.
    if (options.range && (!command.output || *command.output == "-"))
        throw UsageError{"--range", "writes to an output file, named after INPUT"};
    // Shares of a run write into one folder; standard output has one order.
    if (options.share && command.output == "-")
        throw UsageError{"--share", "writes into a folder, not standard output"};
}

}  // namespace

Command parseCommandLine(std::span<const std::string> args) {
    Command command;
    std::size_t taken = 0;
    for (; taken < args.size(); ++taken) {
        const Option* option = programOption(args[taken]);
        if (option == nullptr) break;
        if (!option->take(std::string_view(args[taken]).substr(option->name.size() + 1), command.forPrograms))
            throw UsageError{args[taken], option->invalid};
    }
    const std::span<const std::string> names = args.subspan(taken);
    if (names.size() == 1 && peopleOption(names[0]) != nullptr) {
        command.mode = peopleOption(names[0])->mode;
    } else if (!names.empty()) {
        command.mode = command.forPrograms.range ? Mode::range : Mode::convert;
        command.input = names[0];
        if (names.size() > 1) command.output = names[1];
    }
    checkTogether(command);
    return command;
}

}  // namespace trovek
