#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textio/temporary_files.h"

namespace trovek {
namespace {

// More slots held at once than any fixed table had, each file a stop
// removes; a slot given back is taken again, and names nothing until told.
TEST(TemporaryFileSlot, AsManyAsThreadsAskAndEveryNamedFileRemoved) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "trovek-slots-test";
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> names;
    std::vector<TemporaryFileSlot*> slots;
    for (int i = 0; i < 100; ++i) {
        names.push_back(folder / std::to_string(i));
        std::ofstream(names.back()) << "x";
    }
    for (const std::filesystem::path& name : names) {
        slots.push_back(&TemporaryFileSlot::take());
        slots.back()->hold(name.c_str());
    }
    removeRegisteredFiles();
    for (const std::filesystem::path& name : names) EXPECT_FALSE(std::filesystem::exists(name)) << name;

    TemporaryFileSlot* const given = slots[10];
    given->giveBack();
    EXPECT_EQ(&TemporaryFileSlot::take(), given);
    const std::filesystem::path kept = folder / "kept";
    std::ofstream(kept) << "x";
    for (TemporaryFileSlot* slot : slots) slot->clear();
    removeRegisteredFiles();
    EXPECT_TRUE(std::filesystem::exists(kept));
    for (TemporaryFileSlot* slot : slots) slot->giveBack();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trovek
