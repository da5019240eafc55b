// Tables in memory: the engine's rows of a run, assembled as the tables
// writer assembles them, against the byte-at-a-time reference, with every
// kernel set on one thread and, for one input in eight, on two to four. The
// input's leading bytes choose the read and block sizes, raw bytes or text,
// a set of kind patterns or none, and where the input is cut into two
// filings, so that the second one's rows meet tables the first one began
// (and may widen them).
//
// Output checks beyond the match: every table is rectangular, each line of
// it ending in CR LF and holding its header's number of commas outside
// double quotes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.h"
#include "engine/kernels.h"
#include "fuzz_check.h"
#include "reference/tables.h"
#include "rules/kind_patterns.h"
#include "support/collected_tables.h"
#include "support/memory_source.h"
#include "textio/block_reader.h"

namespace {

using trovek::reference::NamedFiling;
using trovek::reference::ReferenceTable;

// Patterns that keep some kinds of a short input and leave out others; the
// first leaves nothing out.
const std::array<const char*, 4> kPatterns{nullptr, "s*", "?,*a*", "#*,x?y"};

std::vector<ReferenceTable> engineTables(const std::vector<NamedFiling>& filings, bool rawBytes,
                                         const trovek::KindPatterns* only, unsigned threads, std::size_t readSize,
                                         std::size_t block) {
    trovek::CollectedTables sink;
    for (const NamedFiling& filing : filings) {
        trovek::MemorySource source(filing.bytes, readSize);
        trovek::BlockReader reader(source, block);
        const trovek::TableFormat format{trovek::reference::tableField(filing.name, rawBytes), rawBytes, only,
                                         [&sink](std::string_view key) { return sink.knownWidth(key); }};
        trovek::convertToTables(reader, sink, format, threads);
    }
    return sink.tables();
}

bool sameTables(const std::vector<ReferenceTable>& a, const std::vector<ReferenceTable>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t t = 0; t < a.size(); ++t)
        if (a[t].kind != b[t].kind || a[t].width != b[t].width || a[t].text != b[t].text) return false;
    return true;
}

// Every line holds `width` commas outside double quotes and ends in CR LF.
void checkRectangular(const ReferenceTable& table) {
    std::string_view text = table.text;
    while (!text.empty()) {
        std::size_t commas = 0, at = 0;
        bool quoted = false;
        for (; at < text.size(); ++at) {
            const char byte = text[at];
            if (byte == '"') quoted = !quoted;
            if (!quoted && byte == ',') ++commas;
            if (!quoted && (byte == '\r' || byte == '\n')) break;
        }
        FUZZ_CHECK(text.substr(at, 2) == "\r\n");
        FUZZ_CHECK(commas == table.width);
        text.remove_prefix(at + 2);
    }
}

// Whether an input goes through several threads too: a hash of all its
// bytes, so that the mutations the fuzzer makes reach both paths alike.
bool takesThreads(std::string_view input) {
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (const char byte : input) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    return hash % 8 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Params params(data, size);
    const std::size_t readSize = params.size(40), block = params.size(40);
    const unsigned char choice = params.byte();
    const bool rawBytes = (choice & 1) != 0;
    const char* const pattern = kPatterns[(choice >> 1) % kPatterns.size()];
    const std::string_view input = params.rest();
    const std::size_t cut = input.empty() ? 0 : params.size(255) * input.size() / 256;
    const std::vector<NamedFiling> filings{{"a,b.fec", input.substr(0, cut)}, {"c\"d", input.substr(cut)}};

    const std::optional<trovek::KindPatterns> only =
        pattern ? trovek::KindPatterns::parse(pattern) : std::optional<trovek::KindPatterns>{};
    FUZZ_CHECK(!pattern || only);
    const trovek::KindPatterns* const kept = only ? &*only : nullptr;

    const std::vector<ReferenceTable> reference = trovek::reference::runTables(filings, rawBytes, kept);
    for (const ReferenceTable& table : reference) checkRectangular(table);
    for (const trovek::Kernels& set : trovek::supportedKernels()) {
        trovek::useKernels(set);
        FUZZ_CHECK(sameTables(engineTables(filings, rawBytes, kept, 1, readSize, block), reference));
    }
    if (takesThreads({reinterpret_cast<const char*>(data), size})) {
        const unsigned threads = static_cast<unsigned>(2 + (readSize + block) % 3);
        FUZZ_CHECK(sameTables(engineTables(filings, rawBytes, kept, threads, readSize, block), reference));
    }
    return 0;
}
