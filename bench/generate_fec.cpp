// Writes deterministic benchmark inputs to standard output.
//
//   generate_fec realistic RECORDS   filing-like records, CR LF line ends
//   generate_fec stray RECORDS       the same, about 45% of them with a stray
//                                    pair of quotes inside one field
//   generate_fec quoted RECORDS      every field quoted, quotes doubled inside
//   generate_fec padded RECORDS      realistic records with every field padded,
//                                    as fixed-width exports do: 0-3 blanks
//                                    before and 1-6 after, now and then a tab
//   generate_fec longline FIELDS     one line of FIELDS short fields, no line end
//
// The same arguments give the same bytes on every machine.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr char FS = '\x1c';

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

    std::string word(std::size_t minLength, std::size_t maxLength) {
        static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string out(minLength + below(maxLength - minLength + 1), ' ');
        for (char& c : out) c = letters[below(letters.size())];
        return out;
    }

    std::string digits(std::size_t length) {
        std::string out(length, '0');
        for (char& c : out) c = static_cast<char>('0' + below(10));
        return out;
    }

    // Where a record carries a stray pair of quotes: none, or a nickname, a
    // memo or an employer.
    enum class Stray { None, Nickname, Memo, Employer };

    Stray strayQuotes() { return chance(0.45) ? static_cast<Stray>(1 + below(3)) : Stray::None; }

    // Two words and what joins them. The second is drawn first, in a statement
    // of its own: the order in which the operands of one expression are worked
    // out differs between compilers, and this order keeps the bytes of the files
    // made before.
    std::string twoWords(std::size_t min1, std::size_t max1, std::string_view join, std::size_t min2,
                         std::size_t max2) {
        const std::string second = word(min2, max2);
        std::string out = word(min1, max1);
        out += join;
        out += second;
        return out;
    }

    // One record of about 170 bytes and 45 fields: an id, a few names and
    // places, amounts and dates, and many short or empty codes. A field's parts
    // are drawn left to right (a braced list fixes that order), except where
    // twoWords says otherwise.
    std::string realisticRecord(Stray stray = Stray::None) {
        const bool commaName = chance(0.05);
        const bool quoted = chance(0.01);
        std::string r = "SA17A";
        auto field = [&r](std::initializer_list<std::string_view> parts) {
            r += FS;
            for (const std::string_view part : parts) r += part;
        };
        field({"C", digits(8)});
        field({digits(6)});
        field({commaName ? twoWords(4, 9, ", ", 3, 8) : word(4, 9)});
        field({word(3, 8)});
        if (quoted || stray == Stray::Nickname) {
            field({"\"", word(2, 5), "\""});
        } else {
            field({});
        }
        field({twoWords(3, 10, " ", 3, 9), " ST"});
        field({});
        field({word(4, 10)});
        field({word(2, 2)});
        field({digits(5)});
        const std::string memo = below(3) == 0 ? twoWords(5, 12, " ", 3, 8) : "";
        if (stray == Stray::Memo) {
            field({"MEMO: \"", word(3, 8), "\""});
        } else {
            field({memo});
        }
        field({below(2) == 0 ? word(4, 10) : ""});
        field({"2026", digits(4)});
        const std::string cents = digits(2);
        field({digits(1 + below(4)), ".", cents});
        field({digits(1 + below(5)), ".00"});
        field({word(5, 14)});
        const std::string employer = below(2) == 0 ? twoWords(4, 12, " ", 2, 6) : "";
        if (stray == Stray::Employer) {
            field({"\"", word(4, 9), "\" INC"});
        } else {
            field({employer});
        }
        for (int i = 0; i < 27; ++i) field({below(4) == 0 ? word(1, 3) : ""});
        return r;
    }

    // The fields of the record, each between blanks.
    std::string padded(std::string_view record) {
        std::string out;
        for (;;) {
            const std::size_t end = record.find(FS);
            out += blanks(below(4));
            out += record.substr(0, end);
            out += blanks(1 + below(6));
            if (end == std::string_view::npos) return out;
            out += FS;
            record.remove_prefix(end + 1);
        }
    }

    // A record in which every field is quoted and carries a doubled quote.
    std::string quotedRecord() {
        std::string r;
        for (int i = 0; i < 30; ++i) {
            if (i) r += FS;
            r += '"' + twoWords(1, 4, "\"\"", 0, 3) + '"';
        }
        return r;
    }

private:
    std::string blanks(std::size_t n) {
        std::string out(n, ' ');
        for (char& c : out) c = chance(0.02) ? '\t' : ' ';
        return out;
    }

    std::mt19937_64 random_;
};

void put(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: generate_fec realistic|stray|quoted|padded|longline COUNT\n", stderr);
        return 2;
    }
    const std::string_view kind = argv[1];
    const long count = std::atol(argv[2]);
    Generator gen(20261215);
    if (kind == "realistic" || kind == "stray" || kind == "padded") {
        const bool stray = kind == "stray";
        const bool padded = kind == "padded";
        put("# filing header" + std::string(1, FS) + "generated\r\n");
        for (long i = 0; i < count; ++i) {
            const std::string record = gen.realisticRecord(stray ? gen.strayQuotes() : Generator::Stray::None);
            put((padded ? gen.padded(record) : record) + "\r\n");
            if (gen.chance(0.001)) put(gen.chance(0.5) ? "\r\n" : "#memo" + std::string(1, FS) + "note\r\n");
        }
    } else if (kind == "quoted") {
        for (long i = 0; i < count; ++i) put(gen.quotedRecord() + "\r\n");
    } else if (kind == "longline") {
        std::string pending;
        for (long i = 0; i < count; ++i) {
            pending += gen.word(0, 38);
            pending += FS;
            if (pending.size() > (1 << 16)) put(pending), pending.clear();
        }
        put(pending);
    } else {
        std::fputs("generate_fec: unknown kind\n", stderr);
        return 2;
    }
    return 0;
}
