// The rows of a run's tables, collected in memory and assembled as the
// tables writer (driver/table_set.h) assembles them: every piece's rows kept
// with their width runs, then padded to the table's final width behind its
// header. For the tests and the fuzzer that hold the engine's tables to the
// reference's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/table_rows.h"
#include "reference/tables.h"
#include "rules/table_layout.h"

namespace trovek {

class CollectedTables final : public TableSink {
public:
    // The widest row of kind `key` so far, as the tables writer tells the
    // engine; safe from any thread.
    std::uint32_t knownWidth(std::string_view key) {
        const std::lock_guard guard(lock_);
        const auto found = byKey_.find(std::string(key));
        return found == byKey_.end() ? 0 : tables_[found->second].width;
    }

    void take(PieceRows& rows) override {
        const std::lock_guard guard(lock_);
        for (std::size_t k = 0; k < rows.count(); ++k) {
            const KindRows& kind = rows.kinds()[k];
            if (kind.used == 0) continue;
            const auto [at, added] = byKey_.emplace(kind.key, tables_.size());
            if (added) tables_.push_back({kind.kind, 0, {}});
            Table& table = tables_[at->second];
            table.width = std::max(table.width, kind.width);
            table.pieces.push_back({std::string(kind.rows()), kind.runs});
        }
    }

    // The tables, in the order their kinds were first met.
    std::vector<reference::ReferenceTable> tables() const {
        std::vector<reference::ReferenceTable> done;
        for (const Table& table : tables_) {
            std::string text = tableHeader(table.width);
            for (const auto& [rows, runs] : table.pieces) appendPadded(text, rows, runs, table.width);
            done.push_back({table.kind, table.width, std::move(text)});
        }
        return done;
    }

private:
    struct Table {
        std::string kind;
        std::uint32_t width;
        std::vector<std::pair<std::string, std::vector<WidthRun>>> pieces;
    };
    std::mutex lock_;
    std::vector<Table> tables_;
    std::unordered_map<std::string, std::size_t> byKey_;
};

}  // namespace trovek
