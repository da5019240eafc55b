#include "reference/tables.h"

#include <cstddef>
#include <map>

#include "rules/format.h"
#include "rules/table_layout.h"
#include "rules/table_text.h"

namespace trovek::reference {
namespace {

// The length of the UTF-8 sequence at `at` in `text`, decoded the long way
// (lead byte, continuation bytes, then the code point's range), or 0 when
// the bytes there are not one: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, or a code point past U+10FFFF.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// A field's value: trimmed, its enclosing quotes taken off, every other
// quote an apostrophe, made UTF-8 unless raw bytes are kept. Not enclosed.
std::string fieldValue(std::string_view field, bool rawBytes) {
    std::size_t begin = 0, end = field.size();
    while (begin < end && isFieldSpace(field[begin])) ++begin;
    while (end > begin && isFieldSpace(field[end - 1])) --end;
    if (end - begin >= 2 && field[begin] == kQuote && field[end - 1] == kQuote) {
        ++begin;
        --end;
    }
    const std::string_view kept = field.substr(begin, end - begin);
    std::string value;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const char byte = kept[i];
        const auto code = static_cast<unsigned char>(byte);
        if (byte == kQuote) {
            value += kApostrophe;
        } else if (rawBytes || (code != 0 && code < 0x80)) {
            value += byte;
        } else if (code == 0) {
            // NUL is left out.
        } else if (const std::size_t length = utf8Length(kept, i); length != 0) {
            value.append(kept.substr(i, length));
            i += length - 1;
        } else {
            appendUtf8(value, windows1252Character(code));
        }
    }
    return value;
}

std::string enclosed(std::string value) {
    bool enclose = false;
    for (const char byte : value) enclose = enclose || byte == kCsvSeparator || byte == kCR || byte == kLF;
    if (!enclose) return value;
    return kQuote + value + kQuote;
}

bool onlyWhiteSpace(std::string_view line) {
    for (const char byte : line)
        if (!isFieldSpace(byte)) return false;
    return true;
}

// The lines of a filing, line ends taken off, the 0x1A rule applied.
std::vector<std::string_view> linesOf(std::string_view filing) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    for (; i < filing.size() && filing[i] != kEndOfText; ++i) {
        if (filing[i] == kLF || filing[i] == kCR) {
            lines.push_back(filing.substr(start, i - start));
            if (filing[i] == kCR && i + 1 < filing.size() && filing[i + 1] == kLF) ++i;
            start = i + 1;
        }
    }
    if (i > start) lines.push_back(filing.substr(start, i - start));
    return lines;
}

std::string foldedKey(std::string_view kind) {
    std::string key;
    for (const char byte : kind) key += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
    return key;
}

}  // namespace

std::string tableField(std::string_view text, bool rawBytes) { return enclosed(fieldValue(text, rawBytes)); }

std::vector<KindRecords> tableRecords(std::string_view filing, bool rawBytes, const KindPatterns* only) {
    std::vector<KindRecords> kinds;
    std::map<std::string, std::size_t> byKey;
    for (const std::string_view line : linesOf(filing)) {
        if (onlyWhiteSpace(line)) continue;
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == kFieldSeparator) {
                fields.push_back(line.substr(start, i - start));
                start = i + 1;
            }
        }
        const std::string kind = fieldValue(fields.front(), rawBytes);
        if (!kind.empty() && kind.front() == kCommentMarker) continue;
        if (only != nullptr && !only->matches(kind)) continue;
        const std::string key = foldedKey(kind);
        const auto [at, added] = byKey.emplace(key, kinds.size());
        if (added) kinds.push_back({kind, key, {}});
        std::vector<std::string> record;
        for (const std::string_view field : fields) record.push_back(tableField(field, rawBytes));
        kinds[at->second].records.push_back(std::move(record));
    }
    return kinds;
}

std::vector<ReferenceTable> runTables(const std::vector<NamedFiling>& filings, bool rawBytes,
                                      const KindPatterns* only) {
    struct Row {
        std::string filing;
        std::vector<std::string> fields;
    };
    struct Kind {
        std::string name;
        std::vector<Row> rows;
    };
    std::vector<Kind> kinds;
    std::map<std::string, std::size_t> byKey;
    for (const NamedFiling& filing : filings) {
        const std::string column = tableField(filing.name, rawBytes);
        for (KindRecords& records : tableRecords(filing.bytes, rawBytes, only)) {
            const auto [at, added] = byKey.emplace(records.key, kinds.size());
            if (added) kinds.push_back({records.kind, {}});
            for (std::vector<std::string>& record : records.records)
                kinds[at->second].rows.push_back({column, std::move(record)});
        }
    }
    std::vector<ReferenceTable> tables;
    for (const Kind& kind : kinds) {
        ReferenceTable table{kind.name, 0, {}};
        for (const Row& row : kind.rows)
            if (row.fields.size() > table.width) table.width = static_cast<std::uint32_t>(row.fields.size());
        table.text = std::string(kFilingColumn);
        for (std::uint32_t n = 1; n <= table.width; ++n) table.text += kCsvSeparator + std::string(kFieldColumn) + std::to_string(n);
        table.text += kRecordEnd;
        for (const Row& row : kind.rows) {
            table.text += row.filing;
            for (std::size_t n = 0; n < table.width; ++n) {
                table.text += kCsvSeparator;
                if (n < row.fields.size()) table.text += row.fields[n];
            }
            table.text += kRecordEnd;
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace trovek::reference
