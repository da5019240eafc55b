#include "driver/command_line.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "driver/messages.h"

namespace trovek {

const std::string_view kUsageText =
    "trovek: converts an FS-separated .fec file to CSV\r\n"
    "Usage: trovek 123.fec [out.csv]\r\n"
    "if the second parameter is specified, that will be used as the output\r\n"
    "if not, 123.csv will be the output\r\n";

const std::string_view kHelpText =
    "Usage: trovek [--only=PATTERNS] INPUT [OUTPUT]\n"
    "       trovek --tables=FOLDER [--only=PATTERNS] [--filing=NAME] [--raw-bytes]\n"
    "              INPUT...\n"
    "Converts a file of FS-separated records (.fec) to CSV, or filings to one\n"
    "table per record kind.\n"
    "\n"
    "  INPUT   a .fec file, the same compressed with gzip, or a zip archive of\n"
    "          .fec files; - reads standard input\n"
    "  OUTPUT  the CSV file, or for an archive the folder, - writes standard\n"
    "          output; without it, INPUT's name cut at its first full stop, and\n"
    "          .csv added for a file (x.fec.gz -> x.csv, day.zip -> day)\n"
    "\n"
    "  --tables=FOLDER  write one table per record kind into FOLDER (made if\n"
    "                   missing, refused if not empty), from every INPUT: a\n"
    "                   .fec file, gzip, zip archive, folder of .fec and .fec.gz\n"
    "                   files, or - (standard input)\n"
    "  --only=PATTERNS  keep only the records whose kind (first field) matches\n"
    "                   one of the comma-separated patterns: * any bytes, ? one\n"
    "                   byte, letters in either case (--only='SA*,SB*')\n"
    "  --filing=NAME    the filing column of standard input's rows (default -)\n"
    "  --raw-bytes      tables keep the filing's bytes as they are, rather than\n"
    "                   UTF-8 without NUL\n"
    "  -h, --help       print this text and exit\n"
    "  --version        print the version and exit\n"
    "Options come before INPUT, as --name=VALUE (--raw-bytes without one);\n"
    "-h, --help and --version are options only as the one argument.\n"
    "\n"
    "Exit status: 0 converted; 1 a file could not be read or written, or was\n"
    "refused (an existing filing is never an OUTPUT; with --tables, also a\n"
    "FOLDER not empty, more than 5000 kinds);\n"
    "2 malformed lines were skipped; 255 no input named, an option that could\n"
    "not be taken, or more than two names without --tables.\n";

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

// Each takes an option's value into the command; false if it cannot be taken.
bool takeThreads(std::string_view value, Command& command) {
    ProgramOptions& options = command.forPrograms;
    const auto threads = wholeNumber(value);
    if (!threads || *threads == 0 || *threads > 1024) return false;
    options.threads = static_cast<unsigned>(*threads);
    return true;
}

bool takeRange(std::string_view value, Command& command) {
    ProgramOptions& options = command.forPrograms;
    const auto bounds = numberPair(value, '-');
    if (!bounds || bounds->first > bounds->second) return false;
    options.range = ByteRange{bounds->first, bounds->second};
    return true;
}

bool takeWriteAt(std::string_view value, Command& command) {
    ProgramOptions& options = command.forPrograms;
    options.writeAt = wholeNumber(value);
    return options.writeAt.has_value();
}

bool takeShare(std::string_view value, Command& command) {
    ProgramOptions& options = command.forPrograms;
    const auto share = numberPair(value, '/');
    if (!share || share->first >= share->second) return false;
    options.share = Share{share->first, share->second};
    return true;
}

TablesRequest& tablesOf(Command& command) {
    if (!command.tables) command.tables.emplace();
    return *command.tables;
}

bool takeTables(std::string_view value, Command& command) {
    tablesOf(command).folder = value;
    return true;
}

bool takeOnly(std::string_view value, Command& command) {
    command.only = KindPatterns::parse(value);
    return command.only.has_value();
}

bool takeFiling(std::string_view value, Command& command) {
    tablesOf(command).standardInputFiling = value;
    return true;
}

bool takeRawBytes(std::string_view, Command& command) {
    tablesOf(command).rawBytes = true;
    return true;
}

enum class Audience { people, programs };
enum class Value { none, needed };

struct Option {
    std::string_view name;
    Audience audience;
    // The option as the one argument (--help), or before the names.
    Mode mode;
    // Takes the value after "=" (or, for an option without one, notes it);
    // `invalid` says what a value is.
    bool (*take)(std::string_view value, Command& command);
    std::string_view invalid;
    Value value = Value::needed;
};

constexpr Option kOptions[] = {
    {"--help", Audience::people, Mode::help, nullptr, {}},
    {"-h", Audience::people, Mode::help, nullptr, {}},
    {"--version", Audience::people, Mode::version, nullptr, {}},
    {"--tables", Audience::people, Mode::tables, takeTables, "names the folder the tables are written into"},
    {"--only", Audience::people, Mode::convert, takeOnly,
     "kinds are comma-separated patterns, none of them empty (* any bytes, ? one byte)"},
    {"--filing", Audience::people, Mode::tables, takeFiling, "names standard input's filing"},
    {"--raw-bytes", Audience::people, Mode::tables, takeRawBytes, "takes no value", Value::none},
    {"--threads", Audience::programs, Mode::convert, takeThreads,
     "the number of threads is a whole number from 1 to 1024"},
    {"--range", Audience::programs, Mode::convert, takeRange, "a range is FROM-TO, two byte offsets, FROM not above TO"},
    {"--write-at", Audience::programs, Mode::convert, takeWriteAt, "the offset is a whole number of bytes"},
    {"--share", Audience::programs, Mode::convert, takeShare, "a share is K/N, N shares and K from 0 to N-1"},
};

// The option `arg` is among those that come before the names
// ("--name=value", "--name" alone for one without a value), if it is one.
const Option* leadingOption(std::string_view arg) {
    for (const Option& option : kOptions) {
        if (option.take == nullptr || !arg.starts_with(option.name)) continue;
        const std::string_view rest = arg.substr(option.name.size());
        if (rest.empty() || rest.starts_with('=')) return &option;
    }
    return nullptr;
}

// The option that is one only as the one argument.
const Option* aloneOption(std::string_view arg) {
    for (const Option& option : kOptions)
        if (option.take == nullptr && arg == option.name) return &option;
    return nullptr;
}

// Takes `arg`, an argument that names `option`.
void take(const Option& option, std::string_view arg, Command& command) {
    const bool valueGiven = arg.size() > option.name.size();
    const std::string_view value = valueGiven ? arg.substr(option.name.size() + 1) : std::string_view{};
    if (option.value == Value::none ? valueGiven : value.empty())
        throw UsageError{std::string(arg), option.value == Value::none ? option.invalid : "needs a value, as --name=VALUE"};
    if (!option.take(value, command)) throw UsageError{std::string(arg), option.invalid};
}

// Which options go together, and with which names.
void checkTogether(const Command& command) {
    const ProgramOptions& options = command.forPrograms;
    if (options.writeAt && !options.range) throw UsageError{"--write-at", "goes with --range"};
    if (options.share && options.range) throw UsageError{"--share", "goes without --range"};
    if (command.tables) {
        if (command.tables->folder.empty())
            throw UsageError{command.tables->rawBytes ? "--raw-bytes" : "--filing", "goes with --tables=FOLDER"};
        if (options.range || options.writeAt || options.share)
            throw UsageError{"--tables", "goes without --range, --write-at and --share"};
        // Tables are files of their own; standard output could hold one.
        if (command.tables->folder == "-") throw UsageError{"--tables=-", "writes into a folder, not standard output"};
        const std::vector<std::string>& inputs = command.tables->inputs;
        if (std::count(inputs.begin(), inputs.end(), std::string(kStandardStream)) > 1)
            throw UsageError{std::string(kStandardStream), "standard input can be named once"};
    }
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
        const Option* option = leadingOption(args[taken]);
        if (option == nullptr) break;
        take(*option, args[taken], command);
    }
    const std::span<const std::string> names = args.subspan(taken);
    if (names.size() == 1 && aloneOption(names[0]) != nullptr) {
        command.mode = aloneOption(names[0])->mode;
    } else if (command.tables) {
        command.tables->inputs.assign(names.begin(), names.end());
        command.mode = names.empty() ? Mode::usage : Mode::tables;
    } else if (!names.empty()) {
        command.mode = command.forPrograms.range ? Mode::range : Mode::convert;
        // A third name is never dropped: `trovek *.fec.gz` on three filings
        // would convert one, refuse or overwrite the next, and leave the
        // third unconverted with a status that says all went well.
        if (names.size() > 2)
            throw UsageError{names[2], "more than two names: trovek converts one input into one output (several "
                                       "into tables with --tables=FOLDER; a folder of files with the README's "
                                       "recipe, \"A folder of files\")"};
        command.input = names[0];
        if (names.size() > 1) command.output = names[1];
    }
    checkTogether(command);
    return command;
}

}  // namespace trovek
