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
//   generate_fec multi RECORDS       a filing of many record kinds: a header
//                                    record, a cover record, then RECORDS
//                                    itemised records of thirteen kinds, each
//                                    of its own width (MultiKindFiling below)
//   generate_fec multi-quoted RECORDS  the same filing with every field in
//                                    double quotes, as some software writes
//
// An optional third argument, a number, seeds the draws in place of the
// default (bench/make_archive.py gives each filing of an archive its own).
// The same arguments give the same bytes on every machine.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// A filing as a committee's software writes it: a header record, a cover
// record, then itemised records of thirteen kinds in runs (the records of
// one kind mostly follow each other, as the software writes them schedule by
// schedule, but runs of every kind alternate), with loan agreements after
// their loans and text records after the records they explain. Each kind has
// its own width: SA11AI 45 fields, SB21B 44, SB23 43, SA11B 42, SA17 41,
// SE 40, SC/10 38, SC1/10 36, SF 33, H4 30, SD10 22, H1 16, TEXT 10; about
// one SA11AI row in thirty spells its kind in lower case. About one row in
// five leaves out its trailing empty fields. Names carry commas, nicknames in
// double quotes, some fields are wholly quoted, and some names hold bytes
// 0x80-0xFF: mostly Windows-1252 (JOS\xC9), now and then UTF-8. No line starts
// with a double quote and none holds a double quote followed by a comma, so
// the single CSV of this filing has no malformed line.
//
// Only integer draws are used: std::mt19937_64 gives the same numbers
// everywhere, the distributions of the standard library do not.
class MultiKindFiling {
public:
    MultiKindFiling(Generator& gen, bool everyFieldQuoted) : gen_(gen), everyFieldQuoted_(everyFieldQuoted) {
        filer_ = "C00" + gen_.digits(6);
        transactionStyle_ = gen_.below(2);
    }

    void write(long records) {
        line({"HDR", "FEC", "8.4", "GENERATE_FEC", "1.0", "", "FEC-" + gen_.digits(7), ""});
        line(cover());
        long written = 0;
        while (written < records) {
            const Kind& kind = drawKind();
            long run = 1 + static_cast<long>(gen_.below(kind.longestRun));
            for (; run > 0 && written < records; --run) {
                line(itemised(kind));
                ++written;
                if (kind.name == std::string_view("SC/10") && gen_.below(2) == 0 && written < records) {
                    line(itemised(kinds()[kLoanAgreement]));
                    ++written;
                }
                if (gen_.below(100) == 0 && written < records) {
                    line(itemised(kinds()[kText]));
                    ++written;
                }
                if (gen_.below(1000) == 0) put(gen_.below(2) == 0 ? "\r\n" : "#memo" + std::string(1, FS) + "note\r\n");
            }
        }
    }

private:
    // A kind: its name, its fields as a template of one letter each (spaces
    // only group them for reading), the entity types its rows draw from, its
    // share of the runs in thousandths, and its longest run.
    //
    //   K kind          F filer id       T transaction id  B back reference
    //   b its kind      E entity type    O organisation    L last name
    //   N first name    m middle name    p prefix          s suffix
    //   S street        u second street  C city            A state
    //   Z zip code      e election code  D date            $ amount
    //   P purpose       W employer       J occupation      c committee id
    //   I candidate id  q conduit        o short code      Y Y or N
    //   % percentage    M memo code      X memo text       R reference code
    //   t long text     _ always empty
    struct Kind {
        const char* name;
        const char* fields;
        const char* entities;
        unsigned share;
        unsigned longestRun;
    };

    static constexpr std::size_t kLoanAgreement = 11, kText = 12;

    static const std::vector<Kind>& kinds() {
        static const std::vector<Kind> all = {
            {"SA11AI", "KFTBb EOLNm psSuC AZe_D $$PWJ _____ _____ _q___ __MXR", "IIIIIIIIIIIIIIIIIIIN", 520, 120},
            {"SB21B", "KFTBb EOLNm psSuC AZe_D $_Po_ _____ _____ _q___ _MXR", "OOOOOOOII", 200, 80},
            {"SA17", "KFTBb EOLNm psSuC AZe_D $$PWJ _____ _____ ___MX R", "OOOII", 60, 40},
            {"SB23", "KFTBb EOLNm psSuC AZe_D $_Po_ cOILN mpsoA o____ MXR", "CCCCP", 50, 40},
            {"SE", "KFTBb EOLNm psSuC AZe_D $$DPo IoAoY _____ __MXR", "OOOOI", 40, 30},
            {"SA11B", "KFTBb EO___ __SuC AZe_D $$P__ cO___ _____ ____M XR", "PPCCC", 30, 20},
            {"H4", "KFTBb EOSuC AZP_D $$$$_ oYM_X R____", "OOOOI", 30, 30},
            {"SF", "KFTBb YcOo_ EOLNm psSuC AZD$$ PMX__ __R", "OOOOI", 15, 10},
            {"SD10", "KFTEO SuCAZ P$$$$ ___MX __", "OOOOI", 15, 10},
            {"SC/10", "KFTBb EOLNm psSuC AZe_D $$$DD %YY_c I____ _MX", "OOOOI", 10, 6},
            {"H1", "KF%%% %%YYo oo___ M", "O", 5, 3},
            {"SC1/10", "KFTBb OSuCA Z$DD% YY_Y_ o$Y_D LNmps DMX__ _", "O", 0, 1},
            {"TEXT", "KFTBb t____", "O", 25, 1},
        };
        return all;
    }

    const Kind& drawKind() {
        unsigned pick = static_cast<unsigned>(gen_.below(1000));
        for (const Kind& kind : kinds()) {
            if (pick < kind.share) return kind;
            pick -= kind.share;
        }
        return kinds().front();
    }

    template <std::size_t N>
    std::string_view pick(const std::string_view (&pool)[N]) {
        return pool[gen_.below(N)];
    }

    // A surname or a first name: a drawn word, now and then one of the names
    // below with bytes above 0x7F, as filings hold them.
    std::string name(std::size_t minLength, std::size_t maxLength) {
        static constexpr std::string_view windows1252[] = {
            "JOS\xC9",   "MU\xD1OZ",        "PE\xD1" "A",  "GARC\xCD" "A", "N\xDA\xD1" "EZ", "M\xDCLLER",
            "FRAN\xC7OIS", "O\x92" "BRIEN", "D\x92" "ANGELO", "B\xC9" "LANGER",
        };
        static constexpr std::string_view utf8[] = {"JOS\xC3\x89", "MU\xC3\x91OZ", "ZO\xC3\x8B", "G\xC3\x96" "DEL"};
        const std::uint64_t draw = gen_.below(1000);
        if (draw < 15) return std::string(pick(windows1252));
        if (draw < 20) return std::string(pick(utf8));
        return gen_.word(minLength, maxLength);
    }

    std::string organisation() {
        static constexpr std::string_view forms[] = {"INC", "LLC", "CORP", "GROUP", "PARTNERS", "ASSOCIATES"};
        static constexpr std::string_view committees[] = {
            "FOR CONGRESS", "VICTORY FUND", "PAC", "LEADERSHIP FUND", "FOR AMERICA", "COMMITTEE"};
        const std::uint64_t style = gen_.below(100);
        std::string out = gen_.word(4, 10);
        if (style < 40) {
            out += gen_.below(3) == 0 ? ", " : " ";
            out += pick(forms);
        } else if (style < 70) {
            out += ' ';
            out += pick(committees);
        } else {
            out += ' ';
            out += gen_.word(3, 9);
        }
        // Some software writes a name that holds a comma in double quotes.
        if (out.find(',') != std::string::npos && gen_.below(4) == 0) return '"' + out + '"';
        return out;
    }

    std::string amount() {
        std::string out = std::to_string(1 + gen_.below(9));
        out += gen_.digits(gen_.below(5));
        out += '.';
        out += gen_.below(3) == 0 ? "00" : gen_.digits(2);
        return out;
    }

    std::string date() {
        const std::uint64_t month = 1 + gen_.below(12), day = 1 + gen_.below(28);
        std::string out = "2026";
        out += static_cast<char>('0' + month / 10);
        out += static_cast<char>('0' + month % 10);
        out += static_cast<char>('0' + day / 10);
        out += static_cast<char>('0' + day % 10);
        return out;
    }

    std::string memoText() {
        static constexpr std::string_view memos[] = {
            "EARMARKED THROUGH ACTBLUE, INC",
            "REFUND OF \"DOUBLE\" CHARGE",
            "SEE TEXT",
            "REATTRIBUTION TO SPOUSE, SEE BELOW",
            "CREDIT CARD PAYMENT; SEE ITEMIZATION BELOW",
            "TOTAL OF EARMARKED CONTRIBUTIONS",
            "PARTNERSHIP ATTRIBUTION",
            "IN-KIND: FOOD, BEVERAGES",
        };
        return std::string(pick(memos));
    }

    // A text record's text: words, commas, now and then a quoted phrase or a
    // name with bytes above 0x7F.
    std::string longText() {
        std::string out;
        const std::uint64_t words = 4 + gen_.below(30);
        for (std::uint64_t i = 0; i < words; ++i) {
            if (i) out += gen_.below(8) == 0 ? ", " : " ";
            if (gen_.below(25) == 0) {
                out += '"';
                out += gen_.word(3, 8);
                out += "\" ";
            }
            out += name(2, 9);
        }
        return out;
    }

    std::vector<std::string> cover() {
        std::vector<std::string> f = {"F3XN", filer_, organisation(), "", street(), "", gen_.word(4, 10),
                                      std::string(pick(kStates)), gen_.digits(5), "Q3", "", "", "",
                                      "20260701", "20260930", "X", name(4, 9), name(3, 8), "", "", "", "20261015"};
        while (f.size() < 123) f.push_back(gen_.below(3) == 0 ? "" : amount());
        return f;
    }

    std::string street() {
        static constexpr std::string_view ways[] = {"ST", "AVE", "RD", "BLVD", "DR", "LN", "WAY", "CT"};
        std::string out = std::to_string(1 + gen_.below(9));
        out += gen_.digits(gen_.below(4));
        out += ' ';
        out += gen_.word(3, 10);
        out += ' ';
        out += pick(ways);
        if (gen_.below(50) == 0) {
            out += ", APT ";
            out += gen_.digits(1 + gen_.below(3));
        }
        return out;
    }

    static constexpr std::string_view kStates[] = {
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
        "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND",
        "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "DC"};

    std::vector<std::string> itemised(const Kind& kind) {
        static constexpr std::string_view cities[] = {
            "NEW YORK", "LOS ANGELES", "CHICAGO", "HOUSTON", "PHOENIX", "PHILADELPHIA", "SAN ANTONIO",
            "SAN DIEGO", "DALLAS", "AUSTIN", "COLUMBUS", "CHARLOTTE", "SEATTLE", "DENVER", "WASHINGTON",
            "BOSTON", "NASHVILLE", "PORTLAND", "ATLANTA", "MIAMI", "SAINT PAUL", "ALBUQUERQUE"};
        static constexpr std::string_view purposes[] = {
            "", "", "", "PAYROLL", "TRAVEL, LODGING", "ONLINE ADVERTISING", "CONSULTING - STRATEGY",
            "PRINTING", "RENT", "CREDIT CARD FEES", "POSTAGE, SHIPPING", "EARMARKED THROUGH WINRED",
            "CATERING", "DIGITAL CONSULTING, LIST RENTAL"};
        static constexpr std::string_view employers[] = {
            "RETIRED", "RETIRED", "NOT EMPLOYED", "SELF-EMPLOYED", "SELF", "NONE", "INFORMATION REQUESTED",
            "UNIVERSITY OF CALIFORNIA", "STATE OF TEXAS", "US ARMY", "GOOGLE, INC"};
        static constexpr std::string_view occupations[] = {
            "RETIRED", "RETIRED", "ATTORNEY", "PHYSICIAN", "TEACHER", "ENGINEER", "CONSULTANT", "NURSE",
            "SALES", "WRITER", "HOMEMAKER", "NOT EMPLOYED", "CEO", "SOFTWARE ENGINEER", "PROFESSOR"};
        static constexpr std::string_view entityTypes[] = {"IND", "ORG", "COM", "CCM", "PTY", "PAC", "CAN"};
        static constexpr std::string_view prefixes[] = {"MR", "MS", "MRS", "DR", "HON"};
        static constexpr std::string_view suffixes[] = {"JR", "SR", "II", "III", "IV"};

        std::string_view kindName = kind.name;
        if (kind.name == std::string_view("SA11AI") && gen_.below(30) == 0) kindName = "sa11ai";

        const std::string_view entities = kind.entities;
        const char entity = entities[gen_.below(entities.size())];
        // I: an individual, N: a candidate, O: an organisation, C: a candidate
        // committee, P: a party or other committee.
        const std::string_view entityType = entity == 'I' ? entityTypes[0]
                                            : entity == 'N' ? entityTypes[6]
                                            : entity == 'C' ? entityTypes[3]
                                            : entity == 'P' ? entityTypes[4 + gen_.below(2)]
                                                            : entityTypes[1 + gen_.below(2)];
        const bool person = entity == 'I' || entity == 'N';
        const bool backReference = gen_.below(10) == 0;
        const bool memo = gen_.below(8) == 0;
        const bool conduit = gen_.below(3) == 0;

        std::vector<std::string> f;
        for (const char* letter = kind.fields; *letter; ++letter) {
            switch (*letter) {
            case ' ': continue;
            case 'K': f.emplace_back(kindName); break;
            case 'F': f.push_back(filer_); break;
            case 'T': f.push_back(transactionId(kindName)); break;
            case 'B': f.push_back(backReference || kind.name == std::string_view("TEXT") ? lastTransaction_ : ""); break;
            case 'b': f.push_back(backReference || kind.name == std::string_view("TEXT") ? lastKind_ : ""); break;
            case 'E': f.emplace_back(entityType); break;
            case 'O': f.push_back(person ? "" : organisation()); break;
            case 'L': f.push_back(person ? name(3, 12) : ""); break;
            case 'N': {
                std::string first = person ? name(3, 9) : "";
                if (person && gen_.below(100) == 0) first += " \"" + gen_.word(2, 5) + '"';
                f.push_back(first);
                break;
            }
            case 'm': f.push_back(person && gen_.below(5) < 2 ? gen_.word(1, 1) : ""); break;
            case 'p': f.emplace_back(person && gen_.below(20) == 0 ? pick(prefixes) : ""); break;
            case 's': f.emplace_back(person && gen_.below(30) == 0 ? pick(suffixes) : ""); break;
            case 'S': f.push_back(street()); break;
            case 'u': f.push_back(gen_.below(10) == 0 ? "SUITE " + gen_.digits(3) : ""); break;
            case 'C': f.emplace_back(gen_.below(3) == 0 ? gen_.word(4, 12) : std::string(pick(cities))); break;
            case 'A': f.emplace_back(pick(kStates)); break;
            case 'Z': f.push_back(gen_.digits(gen_.below(4) == 0 ? 9 : 5)); break;
            case 'e': f.emplace_back(gen_.below(5) < 2 ? "" : gen_.below(2) == 0 ? "P2026" : "G2026"); break;
            case 'D': f.push_back(date()); break;
            case '$': f.push_back(amount()); break;
            case 'P': f.emplace_back(pick(purposes)); break;
            case 'W': f.emplace_back(!person ? "" : gen_.below(4) == 0 ? organisation() : std::string(pick(employers))); break;
            case 'J': f.emplace_back(person ? pick(occupations) : ""); break;
            case 'c': f.push_back(person ? "" : "C00" + gen_.digits(6)); break;
            case 'I': {
                // One draw a statement: the operands of one expression are
                // worked out in an order that differs between compilers.
                std::string id(1, "HSP"[gen_.below(3)]);
                id += '6';
                id += pick(kStates);
                id += gen_.digits(5);
                f.push_back(id);
                break;
            }
            case 'q': f.emplace_back(conduit ? (gen_.below(2) == 0 ? "ACTBLUE" : "WINRED") : ""); break;
            case 'o': f.push_back(gen_.below(4) == 0 ? gen_.word(1, 3) : ""); break;
            case 'Y': f.emplace_back(gen_.below(3) == 0 ? "Y" : "N"); break;
            case '%': {
                std::string share = std::to_string(gen_.below(100));
                share += '.';
                share += gen_.digits(2);
                f.push_back(share);
                break;
            }
            case 'M': f.emplace_back(memo ? "X" : ""); break;
            case 'X': f.push_back(memo || gen_.below(10) == 0 ? memoText() : ""); break;
            case 'R': f.push_back(gen_.below(20) == 0 ? gen_.digits(6) : ""); break;
            case 't': f.push_back(longText()); break;
            default: f.emplace_back(); break;
            }
        }
        if (kind.name != std::string_view("TEXT")) {
            lastTransaction_ = f[2];
            lastKind_ = kindName;
        }
        // Some software leaves out the empty fields at a record's end.
        if (gen_.below(5) == 0)
            while (f.size() > 1 && f.back().empty()) f.pop_back();
        return f;
    }

    std::string transactionId(std::string_view kindName) {
        ++transactions_;
        if (transactionStyle_ == 0) {
            std::string out(kindName);
            for (char& c : out)
                if (c == '/') c = '.';
            return out + "." + std::to_string(transactions_);
        }
        std::string number = std::to_string(transactions_);
        return "A" + std::string(number.size() < 9 ? 9 - number.size() : 0, '0') + number;
    }

    void line(const std::vector<std::string>& fields) {
        std::string out;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += FS;
            if (!everyFieldQuoted_) {
                out += fields[i];
                continue;
            }
            out += '"';
            for (const char c : fields[i]) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
        put(out);
    }

    Generator& gen_;
    bool everyFieldQuoted_;
    std::string filer_;
    std::uint64_t transactionStyle_ = 0;
    std::uint64_t transactions_ = 0;
    std::string lastTransaction_;
    std::string lastKind_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: generate_fec realistic|stray|quoted|padded|longline|multi|multi-quoted COUNT [SEED]\n",
                   stderr);
        return 2;
    }
    const std::string_view kind = argv[1];
    const long count = std::atol(argv[2]);
    Generator gen(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 20261215);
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
    } else if (kind == "multi" || kind == "multi-quoted") {
        MultiKindFiling(gen, kind == "multi-quoted").write(count);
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
