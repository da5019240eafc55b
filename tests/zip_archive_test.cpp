// The zip reader on archives built here byte by byte (and one that Python's
// zipfile wrote): every member's bytes as they went in, and every fault, in
// the directory or in a member, a FileError with the good bytes before it
// handed out first.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/every_inflater.h"
#include "support/memory_bytes.h"
#include "support/zlib_deflate.h"
#include "textio/block_reader.h"
#include "textio/file_error.h"
#include "textio/input_file.h"
#include "textio/zip_archive.h"

namespace trovek {
namespace {

// Low byte first, as zip's fields are laid out: 0x1234 goes out as 34 12. Bits above the low 16
// are dropped without complaint, so a caller's value has to fit.
void put16(std::string& out, std::uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
// Built on put16, low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, which is
// "PK\3\4". As in put16, higher bits are cut off.
void put32(std::string& out, std::uint64_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16 & 0xFFFF);
}
// Takes the same parameters as put32, which lets makeZip choose between the two with a conditional
// expression when it writes a data descriptor.
void put64(std::string& out, std::uint64_t value) {
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}
// Overwrites the 4 bytes at `at`.
void set32(std::string& bytes, std::size_t at, std::uint64_t value) {
    // Going through put32 keeps the byte order the same as in makeZip. Four bytes replace four, so
    // offsets worked out before the patch still hold after it; `at` must leave at least 4 bytes to
    // the end.
    std::string field;
    put32(field, value);
    bytes.replace(at, 4, field);
}

std::string rawDeflate(std::string_view data, int flush = Z_FINISH) {
    DeflateSettings settings;
    settings.flush = flush;
    const std::optional<std::string> out = zlibDeflated(data, settings);
    EXPECT_TRUE(out);
    return out.value_or("");
}

std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// The cases fill this in by position, so the order of the fields matters: {"s.fec", "x\r\n", 0, 8}
// is a stored member with a data descriptor.
struct Member {
    std::string name;  // as stored
    std::string content;
    std::uint16_t method = 8;
    std::uint16_t flags = 0;     // bit 3: a data descriptor after the data; bit 11: a UTF-8 name
    bool zip64 = false;          // sizes and offset in zip64 extra fields
    std::uint32_t unixMode = 0;  // made on Unix with this file mode, when not 0
    // When this is set, the CRC and the uncompressed size still come from `content`. A case can
    // thus pair damaged data with a directory entry describing what it should have held. Empty
    // counts as not set.
    std::string data = {};       // the data as stored, when not made from the content
};

// An archive as zip tools write one; with `zip64End`, its end record sends
// the reader to a zip64 end record.
std::string makeZip(const std::vector<Member>& members, bool zip64End = false) {
    // Both parts grow together, one entry per member in each, and are joined at the end. Since
    // `local` comes first in the archive, an offset in it is also an offset in the file.
    std::string local, central;
    for (const Member& member : members) {
        // Only method 8 compresses. Any other method number stores the content unchanged unless
        // `data` is given.
        const std::string data = !member.data.empty() ? member.data
                                 : member.method == 8 ? rawDeflate(member.content)
                                                      : member.content;
        const std::uint32_t crc = crcOf(member.content);
        const bool descriptor = (member.flags & 8) != 0;
        // Must be taken before the local header is appended, as the directory entry has to point
        // at the header's first byte.
        const std::uint64_t offset = local.size();
        const std::uint16_t version = member.zip64 ? 45 : 20;

        put32(local, 0x04034b50);
        put16(local, version);
        put16(local, member.flags);
        put16(local, member.method);
        put32(local, 0);  // time and date
        // With a descriptor the CRC and sizes are left 0 here and follow the data instead. The
        // directory entry below has the real values either way.
        put32(local, descriptor ? 0 : crc);
        // 0xFFFFFFFF in a 32-bit field says that the real value is in the zip64 extra field. These
        // two go compressed size first, then uncompressed.
        put32(local, member.zip64 ? 0xFFFFFFFF : descriptor ? 0 : data.size());
        put32(local, member.zip64 ? 0xFFFFFFFF : descriptor ? 0 : member.content.size());
        put16(local, member.name.size());
        // Length of the extra field: 2 bytes of id, 2 of length and two 8-byte sizes make 20.
        put16(local, member.zip64 ? 20 : 0);
        local += member.name;
        if (member.zip64) {
            put16(local, 1);
            put16(local, 16);
            // The zip64 field has the uncompressed size first, the reverse of the order in the
            // fixed header.
            put64(local, descriptor ? 0 : member.content.size());
            put64(local, descriptor ? 0 : data.size());
        }
        local += data;
        if (descriptor) {
            // The descriptor's sizes are 8 bytes wide for a zip64 member and 4 otherwise, so a
            // reader must know which kind it has in order to find the descriptor's end.
            put32(local, 0x08074b50);
            put32(local, crc);
            (member.zip64 ? put64 : put32)(local, data.size());
            (member.zip64 ? put64 : put32)(local, member.content.size());
        }

        put32(central, 0x02014b50);
        // The high byte names the system the entry was made on, 3 for Unix. The shift binds before
        // the or, so version 20 gives 0x0314, stored as 14 03.
        put16(central, member.unixMode != 0 ? 3 << 8 | version : version);
        put16(central, version);
        put16(central, member.flags);
        put16(central, member.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, member.zip64 ? 0xFFFFFFFF : data.size());
        put32(central, member.zip64 ? 0xFFFFFFFF : member.content.size());
        put16(central, member.name.size());
        // One 8-byte value more than in the local header, the offset: 4 + 24 = 28.
        put16(central, member.zip64 ? 28 : 0);
        put32(central, 0);  // comment length, disk
        put16(central, 0);
        // The file mode sits in the upper 16 bits of the external attributes, so 0120777, a
        // symbolic link, ends up in the field's last two bytes.
        put32(central, std::uint64_t{member.unixMode} << 16);
        put32(central, member.zip64 ? 0xFFFFFFFF : offset);
        central += member.name;
        if (member.zip64) {
            put16(central, 1);
            put16(central, 24);
            put64(central, member.content.size());
            put64(central, data.size());
            put64(central, offset);
        }
    }
    std::string zip = local + central;
    if (zip64End) {
        // The zip64 end record starts right after the directory. Its position is kept because the
        // locator written behind it has to give it.
        const std::uint64_t recordOffset = zip.size();
        put32(zip, 0x06064b50);
        // The record's length without its signature and this field: 4 bytes of versions, 8 of disk
        // numbers and four 8-byte values, 44 in all.
        put64(zip, 44);
        put16(zip, 45);
        put16(zip, 45);
        put64(zip, 0);  // disks
        put64(zip, members.size());
        put64(zip, members.size());
        put64(zip, central.size());
        put64(zip, local.size());
        // The 20-byte locator stands directly before the ordinary end record. directoryFaults
        // counts back from the end record to reach its offset field.
        put32(zip, 0x07064b50);
        put32(zip, 0);
        put64(zip, recordOffset);
        put32(zip, 1);
    }
    put32(zip, 0x06054b50);
    put32(zip, 0);
    // All ones in the counts, size and offset mark them as held in the zip64 end record. The count
    // is written twice: entries on this disk, then entries in total.
    put16(zip, zip64End ? 0xFFFF : members.size());
    put16(zip, zip64End ? 0xFFFF : members.size());
    put32(zip, zip64End ? 0xFFFFFFFF : central.size());
    put32(zip, zip64End ? 0xFFFFFFFF : local.size());
    put16(zip, 0);
    return zip;
}

// Where the central directory entry of member `index` starts.
std::size_t centralEntry(const std::string& zip, std::size_t index) {
    // Searches for the signature from the start of the archive, so the members' data must not
    // happen to contain it. `index` counts from 0 and must be below the number of entries.
    std::size_t at = zip.find("PK\1\2");
    while (index-- > 0) at = zip.find("PK\1\2", at + 1);
    return at;
}
// The end record's offset, in an archive without a comment.
std::size_t endRecord(const std::string& zip) { return zip.size() - 22; }

// Text of a few hundred KiB, so a deflated member spans several blocks.
std::string manyLines(std::size_t count) {
    // The same count gives the same text on each call, so tests can call this again for the
    // expected bytes. The unsigned multiplication wraps at 2^32 by definition. The pseudo-random
    // numbers keep the text from compressing to almost nothing.
    std::string text;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245 + 12345;
        // "\x1c" is closed before "field " because a hex escape takes in as many hex digits as
        // follow, and f is one.
        text += std::to_string(i) + "\x1c" + std::to_string(state) + "\x1c" "field " + std::to_string(state % 977) + "\r\n";
    }
    return text;
}

struct Read {
    std::string bytes;
    std::string errorFile;  // empty when the member read to its end
    std::string error;
};

Read readMember(const RandomAccessBytes& archive, const ZipMember& member, std::size_t capacity,
                InflateBackEnd backEnd = defaultInflateBackEnd()) {
    ZipMemberSource source(archive, member, "t.zip: " + member.name, backEnd);
    Read read;
    std::string buffer(capacity, '\0');
    try {
        while (const std::size_t count = source.readSome(buffer.data(), capacity)) read.bytes.append(buffer, 0, count);
        EXPECT_EQ(source.readSome(buffer.data(), capacity), 0u);
    } catch (const FileError& error) {
        read.errorFile = error.file();
        read.error = error.message();
        EXPECT_THROW(source.readSome(buffer.data(), capacity), FileError);  // and again
    }
    return read;
}

// What the reader should report for a member. `name` is in UTF-8 even where the archive stores
// code page 437, so it can differ from Member::name.
struct Expected {
    std::string name;
    std::string content;
    bool link = false;
};

struct GoodCase {
    const char* what;
    std::string zip;
    std::vector<Expected> members;
};

// Written by Python's zipfile to a stream it could not seek: data descriptors,
// made on Unix (mode 0600), one deflated member and one stored.
constexpr char kPythonZip[] =
    "\x50\x4b\x03\x04\x14\x00\x08\x00\x08\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x05\x00\x00\x00\x61\x2e\x66\x65\x63\x33\x94\x31\xe2\xe5\x02\x00\x50\x4b\x07\x08\xa1\x28"
    "\x38\x32\x07\x00\x00\x00\x05\x00\x00\x00\x50\x4b\x03\x04\x14\x00\x08\x00\x00\x00\x00\x00\x21\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x62\x2e\x66\x65\x63\x33\x1c\x34"
    "\x0d\x0a\x50\x4b\x07\x08\x73\x07\x75\x4c\x05\x00\x00\x00\x05\x00\x00\x00\x50\x4b\x01\x02\x14\x03"
    "\x14\x00\x08\x00\x08\x00\x00\x00\x21\x00\xa1\x28\x38\x32\x07\x00\x00\x00\x05\x00\x00\x00\x05\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x61\x2e\x66\x65\x63\x50\x4b\x01"
    "\x02\x14\x03\x14\x00\x08\x00\x00\x00\x00\x00\x21\x00\x73\x07\x75\x4c\x05\x00\x00\x00\x05\x00\x00"
    "\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x3a\x00\x00\x00\x62\x2e\x66\x65\x63"
    "\x50\x4b\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x66\x00\x00\x00\x72\x00\x00\x00\x00\x00";

// The code page 437 case leaves flag bit 11 clear: the stored bytes 80 9C E1 FF must come back as
// Ç, £, ß and a no-break space in UTF-8. A link's content is the path it points to. The Python
// archive is built with an explicit length because it contains zero bytes, at which a plain C
// string would end.
std::vector<GoodCase> goodCases() {
    const std::string big = manyLines(30000);  // about 1 MiB
    return {
        {"stored", makeZip({{"a.fec", "1\x1c" "2\r\n", 0}}), {{"a.fec", "1\x1c" "2\r\n"}}},
        {"deflated over several blocks", makeZip({{"big.fec", big}, {"empty.fec", ""}}),
         {{"big.fec", big}, {"empty.fec", ""}}},
        {"data descriptors", makeZip({{"d.fec", big, 8, 8}, {"s.fec", "x\r\n", 0, 8}}),
         {{"d.fec", big}, {"s.fec", "x\r\n"}}},
        {"zip64", makeZip({{"a.fec", "abc\r\n", 8, 0, true}, {"b.fec", "de\r\n", 0, 8, true}}, true),
         {{"a.fec", "abc\r\n"}, {"b.fec", "de\r\n"}}},
        {"UTF-8 name", makeZip({{"d\xc3\xa9j\xc3\xa0/\xe2\x82\xac.fec", "1\r\n", 8, 0x800}}),
         {{"d\xc3\xa9j\xc3\xa0/\xe2\x82\xac.fec", "1\r\n"}}},
        {"code page 437 name", makeZip({{"\x80\x9c\xe1\xff.fec", "1\r\n"}}),
         {{"\xc3\x87\xc2\xa3\xc3\x9f\xc2\xa0.fec", "1\r\n"}}},
        {"link", makeZip({{"to.fec", "a.fec", 0, 0, false, 0120777}, {"a.fec", "1\r\n", 8, 0, false, 0100644}}),
         {{"to.fec", "a.fec", true}, {"a.fec", "1\r\n"}}},
        {"empty archive", makeZip({}), {}},
        {"written by Python", std::string(kPythonZip, sizeof kPythonZip - 1),
         {{"a.fec", "1\x1c" "2\r\n"}, {"b.fec", "3\x1c" "4\r\n"}}},
    };
}

// Members' bytes and faults, with each inflater.
class ZipMemberTest : public testing::TestWithParam<InflateBackEnd> {};

TEST_P(ZipMemberTest, ReadsEveryMemberAsItWentIn) {
    for (const GoodCase& test : goodCases()) {
        SCOPED_TRACE(test.what);
        MemoryBytes archive(test.zip);
        const std::vector<ZipMember> members = readZipDirectory(archive, "t.zip");
        ASSERT_EQ(members.size(), test.members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            SCOPED_TRACE(test.members[i].name);
            EXPECT_EQ(members[i].name, test.members[i].name);
            EXPECT_EQ(members[i].link, test.members[i].link);
            EXPECT_EQ(members[i].size, test.members[i].content.size());
            for (const std::size_t capacity : {7, 65536, 1 << 20}) {
                const Read read = readMember(archive, members[i], capacity, GetParam());
                EXPECT_EQ(read.error, "");
                EXPECT_TRUE(read.bytes == test.members[i].content) << "capacity " << capacity;
            }
        }
    }
}

TEST(ZipArchive, ReadsFromAFile) {
    const std::string zip = makeZip({{"a.fec", manyLines(1000)}, {"b.fec", "x\r\n", 0}});
    const std::string path = testing::TempDir() + "zip_archive_test.zip";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before it is opened for reading.
    std::ofstream(path, std::ios::binary) << zip;
    {
        InputFile file(path);
        FileBytes archive(file);
        EXPECT_EQ(archive.size(), zip.size());
        const std::vector<ZipMember> members = readZipDirectory(archive, path);
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(readMember(archive, members[0], 4096).bytes, manyLines(1000));
        EXPECT_EQ(readMember(archive, members[1], 4096).bytes, "x\r\n");
    }
    // Comes after the inner block, so `archive` and `file` are already gone when the file is
    // deleted.
    std::remove(path.c_str());
}

// `error` is the full message here, compared for equality, unlike MemberFault's, which is only its
// start.
struct DirectoryFault {
    const char* what;
    std::string zip;
    std::string error;
};

std::vector<DirectoryFault> directoryFaults() {
    const std::string good = makeZip({{"a.fec", "1\r\n"}, {"b.fec", "2\r\n", 0}});
    const std::string goodZip64 = makeZip({{"a.fec", "1\r\n", 8, 0, true}}, true);
    // Offsets into the end record used below: +4 the two disk numbers, +8 the two counts, +12 the
    // directory's size, +16 its offset.
    const std::size_t end = endRecord(good);
    std::vector<DirectoryFault> faults = {
        {"not a zip", "a\x1c" "b\r\nno archive here, only a line of text\r\n",
         "not a zip archive: no end of central directory record"},
        {"nothing", "", "not a zip archive: no end of central directory record"},
        {"cut short", good.substr(0, good.size() - 5), "not a zip archive: no end of central directory record"},
    };
    // Takes the archive by value, so a patch changes a copy and the next case starts from the
    // intact one.
    const auto patched = [&](const char* what, std::string zip, std::size_t at, std::uint64_t value, std::string error) {
        set32(zip, at, value);
        faults.push_back({what, std::move(zip), std::move(error)});
    };
    patched("end record pointing outside", good, end + 16, 0x7FFFFFF0,
            "zip archive cut short: the central directory ends past the end of the file");
    patched("directory longer than the file", good, end + 12, good.size(),
            "zip archive cut short: the central directory ends past the end of the file");
    // The end record's offset less the directory's start is the true size; one more makes the
    // directory overlap the end record by a byte.
    patched("directory running into the end record", good, end + 12, end - good.find("PK\1\2") + 1,
            "zip archive damaged: the central directory runs into its end record");
    // The two 16-bit counts lie side by side, so this one 4-byte write sets both to 0.
    patched("count too low", good, end + 8, 0,
            "zip archive damaged: the end record counts 0 members, the central directory holds 2");
    // Both counts become 0xFFF0, or 65520, just short of the 0xFFFF that points to zip64. An entry
    // takes at least 46 bytes, and this directory has 102.
    patched("count beyond what the directory holds", good, end + 8, 0xFFF0FFF0,
            "zip archive damaged: the end record counts more members than the central directory can hold");
    patched("directory offset off by one", good, end + 16, good.find("PK\1\2") - 1,
            "zip archive damaged: a central directory entry has no signature");
    // Offset 30 in an entry is the extra field's length, followed by the comment's. A length of 16
    // makes the last entry claim 46 + 5 + 16 = 67 bytes where 51 are left.
    patched("entry longer than its directory", good, centralEntry(good, 1) + 30, 0x10,
            "zip archive damaged: the central directory ends inside an entry");
    // The locator starts 20 bytes before the end record and has its offset field 8 bytes in, hence
    // 12 back. The patch sets the low half of that 8-byte offset.
    patched("zip64 locator pointing outside", goodZip64, endRecord(goodZip64) - 12, 0x7FFFFFFF,
            "zip archive damaged: the zip64 end record locator points outside the archive");
    // This archive has no zip64 locator, so the value is expected to be taken as a plain offset,
    // which lies far past the end.
    patched("zip64 end record missing", good, end + 16, 0xFFFFFFFF,
            "zip archive cut short: the central directory ends past the end of the file");
    patched("split", good, end + 4, 0x00010001, "zip archive damaged: split into several files, which is not read");
    return faults;
}

TEST(ZipArchive, DamagedDirectoryIsAFileErrorNamingTheArchive) {
    for (const DirectoryFault& fault : directoryFaults()) {
        SCOPED_TRACE(fault.what);
        MemoryBytes archive(fault.zip);
        try {
            readZipDirectory(archive, "t.zip");
            // Without this, a directory read without complaint would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.file(), "t.zip");
            EXPECT_EQ(error.message(), fault.error);
        }
    }
}

struct MemberFault {
    const char* what;
    std::string zip;
    std::string goodBytes;  // what is handed out before the error
    std::string error;      // its start
    bool anyPrefix = false;  // goodBytes or any part of it from the start
};

std::vector<MemberFault> memberFaults() {
    const std::string big = manyLines(20000);
    const std::string good = makeZip({{"a.fec", big}, {"b.fec", "2\r\n", 0}});
    // Patched fields of a directory entry: +16 the CRC, +20 the compressed size, +24 the
    // uncompressed size, +42 the local header's offset. The local headers keep their correct
    // values.
    const std::size_t a = centralEntry(good, 0), b = centralEntry(good, 1);
    // Compressing the same text with the same settings gives the length makeZip stored for it.
    const std::uint32_t compressedSize = static_cast<std::uint32_t>(rawDeflate(big).size());
    std::vector<MemberFault> faults;
    const auto patched = [&](const char* what, std::size_t at, std::uint64_t value, std::string goodBytes,
                             std::string error, bool anyPrefix = false) {
        std::string zip = good;
        set32(zip, at, value);
        faults.push_back({what, std::move(zip), std::move(goodBytes), std::move(error), anyPrefix});
    };
    // Flipping one bit guarantees a different CRC. The whole content is still expected first, as a
    // CRC can only be judged once the last byte is in.
    patched("wrong CRC", a + 16, crcOf(big) ^ 1, big, "wrong CRC: ");
    patched("wrong CRC, stored", b + 16, crcOf("2\r\n") ^ 1, "2\r\n", "wrong CRC: ");
    patched("size too small", a + 24, 1000, big.substr(0, 1000),
            "wrong size: the member holds more than the 1000 bytes its directory entry gives");
    patched("size too large", a + 24, big.size() + 1, big,
            "wrong size: the member holds " + std::to_string(big.size()) + " bytes, its directory entry gives " +
                std::to_string(big.size() + 1));
    // How much text comes out of half the compressed data depends on where its blocks fall, so any
    // prefix of the content is accepted.
    patched("deflate data cut short", a + 20, compressedSize / 2, big,
            "zip archive damaged: the member's deflate data stops unfinished after its " +
                std::to_string(compressedSize / 2) + " compressed bytes",
            true);
    patched("local header outside the file", a + 42, 0x7FFFFFFF, "",
            "zip archive damaged: the member's local header lies outside the file");
    // Offset 1 is inside the first member's local header, where the bytes start with K and not
    // with the signature.
    patched("no local header there", b + 42, 1, "",
            "zip archive damaged: no local header where the directory says");
    patched("data past the end of the file", b + 20, 0x7FFFFFFF, "",
            "zip archive cut short: the member's data ends past the end of the file");

    // Good data, then a block of the invalid type 3.
    const std::string head = manyLines(3000);
    // After the full flush the next bits start a block. The low three bits of 0xFF say final
    // block, type 3. The content is declared as `head` plus "more", so the reader still expects
    // data when it gets there.
    std::string corrupt = rawDeflate(head, Z_FULL_FLUSH) + "\xff\xff\xff\xff";
    faults.push_back({"corrupt deflate data", makeZip({{"a.fec", head + "more", 8, 0, false, 0, corrupt}}), head,
                      "corrupt deflate data at byte "});
    // The entry's compressed size takes in the 8 bytes of "trailing", so the deflate stream
    // finishes before the data does.
    faults.push_back({"deflate data ending early",
                      makeZip({{"a.fec", head, 8, 0, false, 0, rawDeflate(head) + "trailing"}}), head,
                      "zip archive damaged: the member's deflate data ends at byte "});
    std::string huge = makeZip({{"a.fec", head, 8, 0, true}}, true);
    // 46 bytes of fixed fields, 5 of name "a.fec" and 4 of the extra field's id and length lead to
    // the uncompressed size. Its two halves are then filled with ones, giving 2^64 - 1, where
    // adding even 1 in 64 bits would wrap to 0.
    const std::size_t sizeField = centralEntry(huge, 0) + 46 + 5 + 4;  // in the zip64 extra field
    set32(huge, sizeField, 0xFFFFFFFF);
    set32(huge, sizeField + 4, 0xFFFFFFFF);
    faults.push_back({"size of 2^64 - 1", huge, head,
                      "wrong size: the member holds " + std::to_string(head.size()) +
                          " bytes, its directory entry gives 18446744073709551615"});
    // Flag bit 0 marks the member as encrypted. The data itself is plain, so the flag alone must
    // bring the error.
    faults.push_back({"encrypted", makeZip({{"a.fec", "1\r\n", 0, 1}}), "", "the member is encrypted"});
    faults.push_back({"bzip2", makeZip({{"a.fec", "1\r\n", 12, 0, false, 0, "BZh9"}}), "",
                      "compression method 12 is not read"});
    return faults;
}

TEST_P(ZipMemberTest, DamagedMemberHandsOutItsGoodBytesThenAFileErrorNamingIt) {
    for (const MemberFault& fault : memberFaults()) {
        SCOPED_TRACE(fault.what);
        MemoryBytes archive(fault.zip);
        const std::vector<ZipMember> members = readZipDirectory(archive, "t.zip");
        ASSERT_FALSE(members.empty());
        std::size_t faulty = 0;
        for (const std::size_t capacity : {7, 65536, 1 << 20}) {
            for (const ZipMember& member : members) {
                const Read read = readMember(archive, member, capacity, GetParam());
                if (read.error.empty()) continue;
                ++faulty;
                EXPECT_EQ(read.errorFile, "t.zip: " + member.name);
                EXPECT_EQ(read.error.substr(0, fault.error.size()), fault.error) << read.error;
                const std::string_view expected =
                    fault.anyPrefix ? std::string_view(fault.goodBytes).substr(0, read.bytes.size()) : fault.goodBytes;
                EXPECT_TRUE(read.bytes == expected) << "capacity " << capacity << ": " << read.bytes.size()
                                                           << " bytes, not " << fault.goodBytes.size();
            }
        }
        EXPECT_EQ(faulty, 3u);  // one member, read three ways
    }
}

// A member's text read as the converter reads it, the 0x1A rule applied;
// the error it meets, if any.
std::string errorThroughTheReader(const RandomAccessBytes& archive, const ZipMember& member, InflateBackEnd backEnd) {
    ZipMemberSource source(archive, member, "t.zip: " + member.name, backEnd);
    BlockReader reader(source, 4096);
    try {
        while (reader.refill()) reader.consume(reader.available().size());
    } catch (const FileError& error) {
        return error.message();
    }
    return "";
}

TEST_P(ZipMemberTest, AMemberEndingIn0x1AIsStillCheckedToItsEnd) {
    const std::string big = manyLines(20000) + "\x1a";
    const std::string small = "2\r\n\x1a" "after\r\n";
    const std::string good = makeZip({{"a.fec", big}, {"b.fec", small, 0}});
    const std::size_t a = centralEntry(good, 0), b = centralEntry(good, 1);
    const auto patched = [&](std::size_t at, std::uint64_t value) {
        std::string zip = good;
        set32(zip, at, value);
        return zip;
    };
    std::string damagedStored = good;
    damagedStored[good.find("2\r\n\x1a")] = '3';  // before its 0x1A
    const struct {
        const char* what;
        std::string zip;
    } cases[] = {
        {"wrong CRC", patched(a + 16, crcOf(big) ^ 1)},
        {"wrong CRC, stored", patched(b + 16, crcOf(small) ^ 1)},
        {"a damaged byte, stored", damagedStored},
        {"size too large", patched(a + 24, big.size() + 1)},
        {"size too small", patched(a + 24, big.size() - 1)},
        {"deflate data cut short", patched(a + 20, rawDeflate(big).size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryBytes archive(c.zip);
        std::size_t faulty = 0;
        for (const ZipMember& member : readZipDirectory(archive, "t.zip")) {
            // The fault as a read of every byte meets it, without the 0x1A rule.
            const std::string expected = readMember(archive, member, 65536, GetParam()).error;
            EXPECT_EQ(errorThroughTheReader(archive, member, GetParam()), expected) << member.name;
            faulty += !expected.empty();
        }
        EXPECT_EQ(faulty, 1u);
    }
}

TROVEK_WITH_EVERY_INFLATER(ZipMemberTest);

}  // namespace
}  // namespace trovek
