// The inputs of a tables run as one list of filings, in run order: inputs in
// the order named; an archive's .fec members in its directory's order; the
// *.fec and *.fec.gz files of a folder (any case, every folder below,
// links to folders followed, each folder once, at the first of its paths in
// byte order) in byte order of their paths below it. Each filing has its label for messages and the text of its
// filing column (driver/naming.h: filingNameFor), rendered.
//
// A file is opened when its filing converts, not before, so that a run of
// many files holds few open at once; an archive stays open for its members,
// and standard input, a pipe or a device for its one filing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/filings.h"
#include "textio/byte_source.h"

namespace trovek {

struct TableFiling {
    std::string label;   // for messages: "x.fec", "day/2026/a.fec", "day.zip: a.fec"
    std::string column;  // its rows' filing column, rendered
    std::uint64_t size = 0;  // its bytes, where known, for the progress line
    bool readAhead = false;  // a plain file, which converts on many threads
    // Opens its bytes; throws FileError naming `label`.
    std::function<std::unique_ptr<ByteSource>()> open;
};

class TableFilings {
public:
    explicit TableFilings(const TablesRequest& request) : request_(request) {}

    // Makes the list, telling each input that cannot be read or holds no
    // filing and each member an archive passes over; returns the status.
    int plan();

    const std::vector<TableFiling>& filings() const noexcept { return filings_; }

private:
    int addInput(const std::string& path);
    int addArchive(NamedInput& archive);
    int addFolder(const std::string& folder);
    void add(std::string label, std::string_view name, std::uint64_t size,
             std::function<std::unique_ptr<ByteSource>()> open, bool readAhead = false);

    const TablesRequest& request_;
    std::deque<NamedInput> open_;  // the inputs kept open for the run
    std::vector<TableFiling> filings_;
};

}  // namespace trovek
