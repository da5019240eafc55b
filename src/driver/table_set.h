// The tables of a run: one CSV file per record kind in the run's folder,
// named by tableFileFor (driver/naming.h), with the header row and padding
// of rules/table_layout.h.
//
// Rows arrive a piece at a time, in run order. A table's first rows wait in
// memory, so that most tables know their width before their header is
// written; a table whose rows later grow wider than its header is rewritten
// once, at the end, with the right header and every row padded to it. Each
// table is written under a hidden temporary name, registered for a stop
// signal to remove, and every table gets its own name only when the whole
// run has been written: finish(). A table set that is not finished removes
// every file it wrote.
//
// Memory stays bounded: a table holds at most kTableBuffer bytes of rows,
// all tables kBuffered together; at most kOpenFiles are open at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/table_rows.h"
#include "textio/output.h"
#include "textio/temporary_files.h"

namespace trovek {

// More record kinds than a run writes tables for (status 1, no table).
struct TooManyKinds {
    std::size_t bound;
};

// Two kinds whose tables would have one name (which the hash in a long name
// makes all but impossible): status 1, no table.
struct TableNameClash {
    std::string first, second;  // the kinds, as met
    std::string file;
};

class TableSet final : public TableSink {
public:
    static constexpr std::size_t kMaxTables = 5000;
    static constexpr std::size_t kTableBuffer = 64 * 1024;
    static constexpr std::size_t kBuffered = 16 * 1024 * 1024;
    static constexpr std::size_t kOpenFiles = 64;

    // The tables go into `folder`, which exists and is empty; temporary
    // names start with `temporaryPrefix`.
    TableSet(std::string folder, std::string temporaryPrefix);
    ~TableSet() override;
    TableSet(const TableSet&) = delete;
    TableSet& operator=(const TableSet&) = delete;

    // The widest row of kind `key` (folded) so far, 0 for a kind not met.
    // Safe from any thread.
    std::uint32_t knownWidth(std::string_view key);

    // Appends a piece's rows, from one thread at a time. Throws FileError
    // (naming the table), TooManyKinds or TableNameClash.
    void take(PieceRows& rows) override;

    // Writes every table out whole and gives each its name. Throws FileError;
    // then, as when it is not called, no table is left.
    void finish();

    std::size_t count() const noexcept { return tables_.size(); }

private:
    struct Table;
    Table& tableOf(const KindRows& rows);
    void append(Table& table, const KindRows& rows);
    void writeOut(Table& table);         // its buffered rows into its file
    void writeAllOut();
    void open(Table& table);             // its file, closing another if too many are open
    void rewrite(Table& table);          // with the header of its final width
    void removeAll() noexcept;

    const std::string folder_;
    const std::string temporaryPrefix_;
    std::mutex lock_;  // over tables_ and byKey_, for knownWidth()
    std::vector<std::unique_ptr<Table>> tables_;  // in the order first met
    std::unordered_map<std::string, Table*> byKey_;
    std::unordered_map<std::string, Table*> byFoldedName_;
    std::size_t buffered_ = 0;  // rows waiting in every table's buffer
    std::size_t openFiles_ = 0;
    std::uint64_t clock_ = 0;  // for the least recently written open file
    bool finished_ = false;
};

}  // namespace trovek
