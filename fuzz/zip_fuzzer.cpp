// The zip reader on any bytes: the fuzz input is the whole archive. Its
// directory is read, and every stored or deflated member that is not
// encrypted is read to its end or its FileError, in reads of a size its CRC
// field chooses (small ones too, for the member's last bytes). Checks: only
// FileErrors, naming the archive or the member; never a byte more than the
// directory's size; a member that reads to its end has the directory's size
// and CRC; an error, once thrown, is thrown again; no more members than the
// input has room for. Memory stays bounded as the reader promises: tools/fuzz
// runs this target with a malloc limit, so an allocation sized by what an
// archive claims is a finding.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "support/memory_bytes.h"
#include "textio/file_error.h"
#include "textio/zip_archive.h"

namespace {

// Bytes inflated per input at most: members may all point at one small
// deflate stream that inflates a thousand times larger, and a run that
// spends seconds on one input finds nothing more.
constexpr std::uint64_t kOutputBudget = 8 << 20;
// Reads per input at most, for the same reason.
constexpr std::uint64_t kReadBudget = 100000;

// Reads one member, spending the input's budgets.
void readMember(const trovek::MemoryBytes& archive, const trovek::ZipMember& member,
                         std::uint64_t& outputLeft, std::uint64_t& readsLeft) {
    static std::vector<char> buffer(1 << 16);
    const std::size_t capacity = member.crc32 % 2 == 0 ? buffer.size() : 1 + member.crc32 % 61;
    const std::string name = "fuzz.zip: " + member.name;
    trovek::ZipMemberSource source(archive, member, name);
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
    try {
        while (const std::size_t count = source.readSome(buffer.data(), capacity)) {
            total += count;
            FUZZ_CHECK(total <= member.size);
            crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), count));
            if (count >= outputLeft || readsLeft-- == 0) {
                outputLeft = 0;
                return;
            }
            outputLeft -= count;
        }
    } catch (const trovek::FileError& error) {
        FUZZ_CHECK(error.file() == name);
        FUZZ_CHECK(!error.message().empty());
        bool again = false;
        try {
            source.readSome(buffer.data(), capacity);
        } catch (const trovek::FileError&) {
            again = true;
        }
        FUZZ_CHECK(again);
        return;
    }
    FUZZ_CHECK(total == member.size);
    FUZZ_CHECK(crc == member.crc32);
    FUZZ_CHECK(source.readSome(buffer.data(), capacity) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const trovek::MemoryBytes archive(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<trovek::ZipMember> members;
    try {
        members = trovek::readZipDirectory(archive, "fuzz.zip");
    } catch (const trovek::FileError& error) {
        FUZZ_CHECK(error.file() == "fuzz.zip");
        FUZZ_CHECK(!error.message().empty());
        return 0;
    }
    FUZZ_CHECK(members.size() <= size / 46);  // every entry takes 46 bytes at least

    std::uint64_t outputLeft = kOutputBudget, readsLeft = kReadBudget;
    for (const trovek::ZipMember& member : members) {
        const bool readable = member.method == trovek::kStoredMethod || member.method == trovek::kDeflatedMethod;
        if (member.encrypted() || !readable) continue;
        if (outputLeft == 0) break;
        readMember(archive, member, outputLeft, readsLeft);
    }
    return 0;
}
