#include "driver/table_set.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "driver/naming.h"
#include "rules/table_layout.h"
#include "textio/file_error.h"
#include "textio/long_lines.h"
#include "textio/native_file.h"
#include "textio/temporary_files.h"

namespace trovek {

struct TableSet::Table {
    Table() : slot(TemporaryFileSlot::take()) {}
    ~Table() { slot.giveBack(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::string kind;       // as first met
    std::string file;       // its path, as messages name it
    std::string temporary;  // where it is written until the run is whole
    std::filesystem::path nativeFile, nativeTemporary;
    TemporaryFileSlot& slot;

    std::uint32_t width = 0;         // the widest row so far
    std::uint32_t bufferWidth = 0;   // before the file: every buffered row's width
    std::uint32_t headerWidth = 0;   // the header's; 0 before the file
    std::uint64_t headerBytes = 0;
    std::string buffer;              // rows not yet in the file
    std::unique_ptr<OutputFile> output;
    std::uint64_t written = 0;       // bytes in the file
    std::uint64_t lastWrite = 0;
    bool renamed = false;
};

namespace {

// A failure writing a table's temporary file, told as the table's.
template <class Write>
void writingTable(const std::string& file, const Write& write) {
    try {
        write();
    } catch (const FileError& error) {
        if (error.reason()) throw FileError(file, error.reason());
        throw FileError(file, error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        throw FileError(file, error.code());
    }
}

bool allAtLeast(const std::vector<WidthRun>& runs, std::uint32_t width) {
    return std::all_of(runs.begin(), runs.end(), [width](const WidthRun& run) { return run.width >= width; });
}

}  // namespace

TableSet::TableSet(std::string folder, std::string temporaryPrefix)
    : folder_(std::move(folder)), temporaryPrefix_(std::move(temporaryPrefix)) {}

TableSet::~TableSet() {
    if (!finished_) removeAll();
}

std::uint32_t TableSet::knownWidth(std::string_view key) {
    const std::lock_guard guard(lock_);
    const auto found = byKey_.find(std::string(key));
    return found == byKey_.end() ? 0 : found->second->width;
}

void TableSet::take(PieceRows& rows) {
    for (std::size_t k = 0; k < rows.count(); ++k) {
        const KindRows& kindRows = rows.kinds()[k];
        if (kindRows.used == 0) continue;
        append(tableOf(kindRows), kindRows);
    }
    if (buffered_ > kBuffered) writeAllOut();
}

TableSet::Table& TableSet::tableOf(const KindRows& rows) {
    if (const auto found = byKey_.find(rows.key); found != byKey_.end()) return *found->second;
    if (tables_.size() == kMaxTables) throw TooManyKinds{kMaxTables};
    auto table = std::make_unique<Table>();
    table->kind = rows.kind;
    const std::string name = tableFileFor(rows.kind);
    table->file = inside(folder_, name);
    if (const auto [clash, added] = byFoldedName_.try_emplace(asciiFolded(name), table.get()); !added)
        throw TableNameClash{clash->second->kind, rows.kind, table->file};
    table->temporary = inside(folder_, temporaryPrefix_ + std::to_string(tables_.size()));
    table->nativeFile = native::pathOf(table->file);
    table->nativeTemporary = native::pathOf(table->temporary);
    const std::lock_guard guard(lock_);
    Table& added = *table;
    tables_.push_back(std::move(table));
    byKey_.emplace(rows.key, &added);
    return added;
}

void TableSet::append(Table& table, const KindRows& rows) {
    if (rows.width > table.width) {
        const std::lock_guard guard(lock_);
        table.width = rows.width;
    }
    std::uint32_t width = table.headerWidth;
    if (table.headerWidth == 0) {
        // Before its file, a table's rows are as wide as its widest.
        if (table.width > table.bufferWidth && !table.buffer.empty()) {
            std::string wider;
            appendRepadded(wider, table.buffer, table.width);
            buffered_ += wider.size() - table.buffer.size();
            table.buffer = std::move(wider);
        }
        table.bufferWidth = width = table.width;
    }
    // Many rows at once, wide enough: written as they are, not copied first.
    if (rows.used >= kTableBuffer && allAtLeast(rows.runs, width)) {
        writeOut(table);
        writingTable(table.file, [&] { table.output->write(rows.rows()); });
        table.written += rows.used;
        return;
    }
    const std::size_t before = table.buffer.size();
    appendPadded(table.buffer, rows.rows(), rows.runs, width);
    buffered_ += table.buffer.size() - before;
    if (table.buffer.size() >= kTableBuffer) writeOut(table);
}

void TableSet::writeOut(Table& table) {
    if (!table.output) open(table);
    table.lastWrite = ++clock_;
    if (table.buffer.empty()) return;
    writingTable(table.file, [&] { table.output->write(table.buffer); });
    table.written += table.buffer.size();
    buffered_ -= table.buffer.size();
    table.buffer.clear();
    // A long line's row: its memory goes with it (textio/long_lines.h).
    if (table.buffer.capacity() > kLongLine) std::string().swap(table.buffer);
}

void TableSet::writeAllOut() {
    for (const auto& table : tables_)
        if (!table->buffer.empty()) writeOut(*table);
}

void TableSet::open(Table& table) {
    if (openFiles_ == kOpenFiles) {
        Table* oldest = nullptr;
        for (const auto& other : tables_)
            if (other->output && (oldest == nullptr || other->lastWrite < oldest->lastWrite)) oldest = other.get();
        writingTable(oldest->file, [&] { oldest->output->close(); });
        oldest->output.reset();
        --openFiles_;
    }
    writingTable(table.file, [&] {
        if (table.headerWidth != 0) {
            // Made again, should a stop have removed it since it was closed.
            makeRemovedOnStop(table.nativeTemporary, [&] {
                table.output = std::make_unique<OutputFile>(table.temporary, table.written);
            });
        } else {
            table.slot.hold(table.nativeTemporary.c_str());
            makeRemovedOnStop(table.nativeTemporary,
                              [&] { table.output = std::make_unique<OutputFile>(table.temporary); });
            const std::string header = tableHeader(table.width);
            table.output->write(header);
            table.headerWidth = table.width;
            table.headerBytes = table.written = header.size();
        }
    });
    ++openFiles_;
}

void TableSet::rewrite(Table& table) {
    // Beside the old file until it is whole, then in its place.
    const std::string wider = table.temporary + "w";
    const std::filesystem::path nativeWider = native::pathOf(wider);
    TemporaryFileSlot& slot = TemporaryFileSlot::take();
    slot.hold(nativeWider.c_str());
    try {
        writingTable(table.file, [&] {
            std::optional<OutputFile> made;
            makeRemovedOnStop(nativeWider, [&] { made.emplace(wider); });
            OutputFile& output = *made;
            output.write(tableHeader(table.width));
            const int fd = native::openForReading(table.temporary);
            if (fd < 0) throw FileError(table.temporary, lastSystemError());
            std::string rows, padded;
            std::vector<char> block(1 << 20);
            std::uint64_t skip = table.headerBytes;
            for (;;) {
                const long read = native::readSome(fd, block.data(), block.size());
                if (read < 0) {
                    const std::error_code error = lastSystemError();
                    native::close(fd);
                    throw FileError(table.temporary, error);
                }
                if (read == 0) break;
                std::string_view bytes(block.data(), static_cast<std::size_t>(read));
                const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes.size()));
                skip -= skipped;
                rows.append(bytes.substr(skipped));
                padded.clear();
                rows.erase(0, appendRepadded(padded, rows, table.width));
                output.write(padded);
            }
            native::close(fd);
            output.close();
            std::filesystem::rename(nativeWider, table.nativeTemporary);
        });
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(nativeWider, ignored);
        slot.clear();
        slot.giveBack();
        throw;
    }
    slot.clear();
    slot.giveBack();
    table.headerWidth = table.width;
}

void TableSet::finish() {
    try {
        for (const auto& table : tables_) {
            writeOut(*table);
            writingTable(table->file, [&] { table->output->close(); });
            table->output.reset();
            --openFiles_;
            if (table->width > table->headerWidth) rewrite(*table);
        }
        for (const auto& table : tables_) {
            writingTable(table->file, [&] { std::filesystem::rename(table->nativeTemporary, table->nativeFile); });
            table->renamed = true;
            table->slot.clear();
        }
    } catch (...) {
        removeAll();
        throw;
    }
    finished_ = true;
}

void TableSet::removeAll() noexcept {
    for (const auto& table : tables_) {
        table->output.reset();  // closed, its failures no longer of interest
        std::error_code ignored;
        std::filesystem::remove(table->renamed ? table->nativeFile : table->nativeTemporary, ignored);
        table->slot.clear();
    }
    openFiles_ = 0;
}

}  // namespace trovek
