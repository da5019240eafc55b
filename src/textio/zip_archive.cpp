// The zip format, as far as this reader goes (PKWARE's application note;
// every number little-endian):
//
//   [local header, member data, data descriptor?] ...  one per member
//   central directory entry ...                        one per member
//   [zip64 end record, zip64 locator]                  only when needed
//   end of central directory record, comment
//
// End record (22 bytes + comment): "PK\5\6", this disk (2), the directory's
// disk (2), members on this disk (2), members (2), the directory's size (4)
// and offset (4), comment length (2). It is found by a search backwards from
// the end, since the comment may be up to 65,535 bytes long. A count of
// 0xFFFF or a size or offset of 0xFFFFFFFF means the true value is in the
// zip64 end record, which the 20-byte locator just before the end record
// points to: "PK\6\7", its disk (4), its offset (8), disks (4).
//
// Zip64 end record (56 bytes): "PK\6\6", record size (8), versions (2 + 2),
// this disk (4), the directory's disk (4), members on this disk (8), members
// (8), the directory's size (8) and offset (8).
//
// Central directory entry (46 bytes + name, extra, comment): "PK\1\2",
// version made by (2: its high byte the host, 3 for Unix), version needed (2),
// flags (2), method (2), time and date (2 + 2), CRC-32 (4), compressed size
// (4), size (4), lengths of name, extra and comment (2 each), disk (2),
// internal attributes (2), external attributes (4: a Unix host's file mode in
// the high 16 bits), local header offset (4). A 32-bit size or offset of
// 0xFFFFFFFF is given in the zip64 extra field (id 1) instead, with 8 bytes
// for each such field in the order size, compressed size, offset.
//
// Local header (30 bytes + name, extra): "PK\3\4", version (2), flags (2),
// method (2), time and date (2 + 2), CRC-32, compressed size, size (4 each:
// zero when a data descriptor follows the data), lengths of name and extra
// (2 each). Only its two lengths are read here, to find where the data starts.
#include "textio/zip_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "textio/block_size.h"
#include "textio/compressed/inflate.h"
#include "textio/file_error.h"
#include "textio/stop_request.h"

namespace trovek {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralEntrySignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralEntrySize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
constexpr std::uint16_t kZip64ExtraId = 1;

std::uint16_t le16(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t le32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::uint64_t le64(const char* bytes) {
    return le32(bytes) | static_cast<std::uint64_t>(le32(bytes + 4)) << 32;
}

// Whether `count` bytes from `offset` lie within the first `limit` bytes,
// without overflow whatever the numbers.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t limit) {
    return offset <= limit && count <= limit - offset;
}

// Reads `count` bytes from `offset`, which the caller has checked lie within
// the archive's size; false if fewer arrive (the file shrank meanwhile).
bool readExactly(const RandomAccessBytes& archive, std::uint64_t offset, char* destination, std::size_t count) {
    while (count != 0) {
        const std::size_t read = archive.readAt(offset, destination, count);
        if (read == 0) return false;
        offset += read;
        destination += read;
        count -= read;
    }
    return true;
}

[[noreturn]] void damaged(const std::string& archiveName, const std::string& what) {
    throw FileError(archiveName, "zip archive damaged: " + what);
}

void readRecord(const RandomAccessBytes& archive, std::uint64_t offset, char* destination, std::size_t count,
                const std::string& archiveName) {
    if (!readExactly(archive, offset, destination, count))
        throw FileError(archiveName, std::string("zip archive cut short while it was being read"));
}

// Code page 437's characters for the bytes 0x80 to 0xFF; the bytes below are
// ASCII.
constexpr char16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

std::string fromCodePage437(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            text += byte;
            continue;
        }
        const char16_t c = kCodePage437[code - 0x80];
        if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
        } else {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        }
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// The central directory, read front to back a block of at most kBlockSize
// bytes at a time, whatever the directory's size.
class DirectoryReader {
public:
    DirectoryReader(const RandomAccessBytes& archive, const std::string& archiveName, std::uint64_t offset,
                    std::uint64_t size)
        : archive_(archive), archiveName_(archiveName), next_(offset), left_(size),
          block_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockSize)), char{}) {}

    bool atEnd() const { return begin_ == end_ && left_ == 0; }

    // The next `count` bytes (at most 65,535), valid until the next call.
    std::string_view take(std::size_t count) {
        if (end_ - begin_ < count) refill();
        if (end_ - begin_ < count) damaged(archiveName_, "the central directory ends inside an entry");
        const std::string_view bytes(block_.data() + begin_, count);
        begin_ += count;
        return bytes;
    }

private:
    void refill() {
        std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size() - end_, left_));
        // A directory may be large and its disk slow: a stop request ends
        // the read, as it ends any other.
        const SafePoint reading;
        readRecord(archive_, next_, block_.data() + end_, count, archiveName_);
        next_ += count;
        left_ -= count;
        end_ += count;
    }

    const RandomAccessBytes& archive_;
    const std::string& archiveName_;
    std::uint64_t next_;  // the archive's offset of the first byte not in the block
    std::uint64_t left_;  // the directory's bytes not yet in the block
    std::string block_;
    std::size_t begin_ = 0, end_ = 0;
};

// What the end records say about the central directory.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t members = 0;
    bool zip64 = false;
    std::uint64_t recordOffset = 0;  // where the end record (or the zip64 one) starts
};

// The offset of the end record: the last "PK\5\6" whose record and comment fit
// in the file, among the last 64 KiB + 22 bytes.
std::uint64_t findEndRecord(const RandomAccessBytes& archive, const std::string& archiveName) {
    const std::uint64_t size = archive.size();
    const auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
    const std::uint64_t tailOffset = size - tailSize;
    std::string tail(tailSize, char{});
    readRecord(archive, tailOffset, tail.data(), tailSize, archiveName);
    for (std::size_t at = tailSize >= kEndRecordSize ? tailSize - kEndRecordSize + 1 : 0; at-- > 0;) {
        if (le32(&tail[at]) == kEndRecordSignature && at + kEndRecordSize + le16(&tail[at + 20]) <= tailSize)
            return tailOffset + at;
    }
    throw FileError(archiveName, std::string("not a zip archive: no end of central directory record"));
}

// The zip64 end record's account of the directory, found through the locator
// just before the end record at `endOffset`; none without a locator (the end
// record's 0xFFFF or 0xFFFFFFFF is then its true value: Python's zipfile, for
// one, writes exactly 65,535 members so).
std::optional<Directory> readZip64EndRecord(const RandomAccessBytes& archive, const std::string& archiveName,
                                            std::uint64_t endOffset) {
    char locator[kZip64LocatorSize];
    if (endOffset < kZip64LocatorSize) return std::nullopt;
    const std::uint64_t locatorOffset = endOffset - kZip64LocatorSize;
    readRecord(archive, locatorOffset, locator, sizeof locator, archiveName);
    if (le32(locator) != kZip64LocatorSignature) return std::nullopt;
    if (le32(locator + 16) > 1) damaged(archiveName, "split into several files, which is not read");

    Directory directory;
    directory.zip64 = true;
    directory.recordOffset = le64(locator + 8);
    if (!within(directory.recordOffset, kZip64EndRecordSize, locatorOffset))
        damaged(archiveName, "the zip64 end record locator points outside the archive");
    char record[kZip64EndRecordSize];
    readRecord(archive, directory.recordOffset, record, sizeof record, archiveName);
    if (le32(record) != kZip64EndRecordSignature) damaged(archiveName, "no zip64 end record where its locator says");
    if (le32(record + 16) != 0 || le32(record + 20) != 0)
        damaged(archiveName, "split into several files, which is not read");
    directory.members = le64(record + 32);
    directory.size = le64(record + 40);
    directory.offset = le64(record + 48);
    return directory;
}

Directory readEndRecords(const RandomAccessBytes& archive, const std::string& archiveName) {
    const std::uint64_t endOffset = findEndRecord(archive, archiveName);
    char record[kEndRecordSize];
    readRecord(archive, endOffset, record, sizeof record, archiveName);
    const std::uint16_t disk = le16(record + 4), directoryDisk = le16(record + 6);
    const std::uint16_t membersHere = le16(record + 8), members = le16(record + 10);
    const std::uint32_t size = le32(record + 12), offset = le32(record + 16);

    std::optional<Directory> zip64;
    if (disk == 0xFFFF || directoryDisk == 0xFFFF || membersHere == 0xFFFF || members == 0xFFFF ||
        size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
        zip64 = readZip64EndRecord(archive, archiveName, endOffset);
    if (!zip64 && (disk != 0 || directoryDisk != 0))
        damaged(archiveName, "split into several files, which is not read");
    const Directory directory = zip64 ? *zip64 : Directory{offset, size, members, false, endOffset};
    if (!within(directory.offset, directory.size, archive.size()))
        throw FileError(archiveName,
                        std::string("zip archive cut short: the central directory ends past the end of the file"));
    if (!within(directory.offset, directory.size, directory.recordOffset))
        damaged(archiveName, "the central directory runs into its end record");
    // Checked before reading a byte of it, so a count that lies costs nothing.
    if (directory.members > directory.size / kCentralEntrySize)
        damaged(archiveName, "the end record counts more members than the central directory can hold");
    return directory;
}

// Sizes and offset given in the zip64 extra field, for those of `member`'s
// that its 32-bit fields could not hold. A field the extra does not give keeps
// its 32-bit value.
void applyZip64Extra(std::string_view extra, ZipMember& member, const std::string& archiveName) {
    while (extra.size() >= 4) {
        const std::uint16_t id = le16(extra.data()), length = le16(extra.data() + 2);
        if (length > extra.size() - 4) return;  // a damaged extra field, not ours to judge
        std::string_view field = extra.substr(4, length);
        extra.remove_prefix(4 + std::size_t{length});
        if (id != kZip64ExtraId) continue;
        for (std::uint64_t* value : {&member.size, &member.compressedSize, &member.localHeaderOffset}) {
            if (*value != 0xFFFFFFFF) continue;
            if (field.size() < 8) damaged(archiveName, "a member's zip64 extra field is too short");
            *value = le64(field.data());
            field.remove_prefix(8);
        }
        return;
    }
}

ZipMember readEntry(DirectoryReader& directory, const std::string& archiveName) {
    const std::string_view fixed = directory.take(kCentralEntrySize);
    if (le32(fixed.data()) != kCentralEntrySignature)
        damaged(archiveName, "a central directory entry has no signature");
    ZipMember member;
    const std::uint16_t madeBy = le16(&fixed[4]);
    member.flags = le16(&fixed[8]);
    member.method = le16(&fixed[10]);
    member.crc32 = le32(&fixed[16]);
    member.compressedSize = le32(&fixed[20]);
    member.size = le32(&fixed[24]);
    const std::uint16_t nameLength = le16(&fixed[28]), extraLength = le16(&fixed[30]);
    const std::uint16_t commentLength = le16(&fixed[32]);
    const std::uint32_t mode = le32(&fixed[38]) >> 16;
    member.localHeaderOffset = le32(&fixed[42]);
    member.link = madeBy >> 8 == 3 && (mode & 0170000) == 0120000;

    const std::string_view name = directory.take(nameLength);
    member.name = (member.flags & kUtf8NameFlag) != 0 ? std::string(name) : fromCodePage437(name);
    applyZip64Extra(directory.take(extraLength), member, archiveName);
    directory.take(commentLength);
    return member;
}

}  // namespace

FileBytes::FileBytes(InputFile& file) : file_(file), size_(0) {
    const std::optional<std::uint64_t> size = file.size();
    if (!size) throw FileError(file.name(), std::string("a zip archive is read from a regular file only"));
    size_ = *size;
}

std::size_t FileBytes::readAt(std::uint64_t offset, char* destination, std::size_t capacity) const {
    std::size_t total = 0;
    while (total < capacity) {
        const std::size_t read = file_.readAt(offset + total, destination + total, capacity - total);
        if (read == 0) break;
        total += read;
    }
    return total;
}

std::vector<ZipMember> readZipDirectory(const RandomAccessBytes& archive, const std::string& archiveName) {
    const Directory directory = readEndRecords(archive, archiveName);
    DirectoryReader reader(archive, archiveName, directory.offset, directory.size);
    std::vector<ZipMember> members;
    // The count is no more than the directory's size allows (readEndRecords).
    members.reserve(static_cast<std::size_t>(directory.members));
    while (!reader.atEnd()) members.push_back(readEntry(reader, archiveName));
    // A 16-bit count may have wrapped: some writers count past 65,535 members
    // without zip64.
    const std::uint64_t counted = directory.zip64 ? members.size() : members.size() % 0x10000;
    if (counted != directory.members)
        damaged(archiveName, "the end record counts " + std::to_string(directory.members) +
                                 " members, the central directory holds " + std::to_string(members.size()));
    return members;
}

std::optional<ByteSpan> memberSpan(const RandomAccessBytes& archive, const ZipMember& member) {
    const std::uint64_t size = archive.size();
    if (!within(member.localHeaderOffset, kLocalHeaderSize, size)) return std::nullopt;
    char header[kLocalHeaderSize];
    try {
        if (!readExactly(archive, member.localHeaderOffset, header, sizeof header)) return std::nullopt;
    } catch (const FileError&) {
        return std::nullopt;  // told when the member is read
    }
    if (le32(header) != kLocalHeaderSignature) return std::nullopt;
    const std::uint64_t afterHeader = member.localHeaderOffset + kLocalHeaderSize;
    const std::uint64_t headerRest = std::uint64_t{le16(header + 26)} + le16(header + 28);
    if (!within(afterHeader, headerRest, size) || !within(afterHeader + headerRest, member.compressedSize, size))
        return std::nullopt;
    return ByteSpan{member.localHeaderOffset, afterHeader + headerRest + member.compressedSize};
}

// A member being read. A fault found after some bytes have been produced is
// kept in `failure` and thrown by the next read, so those bytes go out first.
struct ZipMemberSource::State {
    State(const RandomAccessBytes& archive, const ZipMember& member, std::string name, InflateBackEnd backEnd)
        : archive(archive), member(member), name(std::move(name)), backEnd(backEnd) {}

    std::size_t readSome(char* destination, std::size_t capacity);
    std::string start();
    std::size_t copyStored(char* destination, std::size_t capacity);
    std::size_t inflateSome(char* destination, std::size_t capacity);
    void readBlock();
    std::size_t keepWithinSize(std::size_t count);
    void finish();
    std::uint64_t consumed() const { return inflater->consumed(); }
    // Compressed bytes read from the archive and taken by the inflater.
    std::uint64_t taken() const { return member.compressedSize - compressedLeft - inflater->inputLeft(); }
    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }

    const RandomAccessBytes& archive;
    const ZipMember member;
    const std::string name;
    const InflateBackEnd backEnd;
    bool started = false, ended = false, finished = false;
    std::string failure;
    std::uint64_t next = 0;            // the archive's offset of the next compressed byte to read
    std::uint64_t compressedLeft = 0;  // compressed bytes not yet read
    std::uint64_t produced = 0;        // bytes handed out
    std::uint32_t crc = 0;
    std::unique_ptr<char[]> block;  // compressed bytes read, for a deflated member
    std::unique_ptr<Inflater> inflater;  // for a deflated member
};

// Reads the local header, to find where the data starts, and checks that the
// data lies within the archive. Returns what is wrong, if anything.
std::string ZipMemberSource::State::start() {
    started = true;
    if (member.encrypted()) return "the member is encrypted, which is not read";
    if (member.method != kStoredMethod && member.method != kDeflatedMethod)
        return "compression method " + std::to_string(member.method) + " is not read";
    const std::uint64_t size = archive.size();
    if (!within(member.localHeaderOffset, kLocalHeaderSize, size))
        return "zip archive damaged: the member's local header lies outside the file";
    char header[kLocalHeaderSize];
    if (!readExactly(archive, member.localHeaderOffset, header, sizeof header))
        return "zip archive cut short while it was being read";
    if (le32(header) != kLocalHeaderSignature) return "zip archive damaged: no local header where the directory says";
    const std::uint64_t afterHeader = member.localHeaderOffset + kLocalHeaderSize;
    const std::uint64_t headerRest = std::uint64_t{le16(header + 26)} + le16(header + 28);
    if (!within(afterHeader, headerRest, size) || !within(afterHeader + headerRest, member.compressedSize, size))
        return "zip archive cut short: the member's data ends past the end of the file";
    if (member.method == kStoredMethod && member.compressedSize != member.size)
        return "zip archive damaged: a stored member of " + std::to_string(member.size) + " bytes with " +
               std::to_string(member.compressedSize) + " bytes of data";
    next = afterHeader + headerRest;
    compressedLeft = member.compressedSize;
    if (member.method == kDeflatedMethod) {
        block.reset(new char[static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft, kBlockSize))]);
        inflater = makeInflater(backEnd);
    }
    return {};
}

std::size_t ZipMemberSource::State::copyStored(char* destination, std::size_t capacity) {
    if (compressedLeft == 0) {
        ended = true;
        return 0;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, compressedLeft));
    const std::size_t count = archive.readAt(next, destination, want);
    if (count == 0) fail("zip archive cut short at byte " + std::to_string(produced) + " of the member");
    next += count;
    compressedLeft -= count;
    ended = compressedLeft == 0;
    return count;
}

// Reads the next block of compressed bytes for inflate.
void ZipMemberSource::State::readBlock() {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft, kBlockSize));
    const std::size_t count = archive.readAt(next, block.get(), want);
    if (count == 0) fail("zip archive cut short at byte " + std::to_string(taken()) + " of the member");
    next += count;
    compressedLeft -= count;
    inflater->give(block.get(), count);
}

// Inflates until some bytes come out, the deflate stream ends or a fault is
// found. Room is left for one byte more than the member's size, to tell a
// member that holds more than its directory entry says.
std::size_t ZipMemberSource::State::inflateSome(char* destination, std::size_t capacity) {
    const std::uint64_t room = member.size - produced;
    const std::size_t wanted = room < capacity ? static_cast<std::size_t>(room) + 1 : capacity;
    for (;;) {
        if (inflater->inputLeft() == 0 && compressedLeft != 0) readBlock();
        if (!failure.empty()) return 0;
        const auto [status, count] = inflater->inflate(destination, wanted);
        if (status == InflateStatus::streamEnd) {
            ended = true;
            return keepWithinSize(count);
        }
        if (status == InflateStatus::memory) throw std::bad_alloc();
        if (status == InflateStatus::corrupt) {
            fail("corrupt deflate data at byte " + std::to_string(consumed()) + " of the member");
            return keepWithinSize(count);
        }
        if (count != 0) return keepWithinSize(count);
        if (inflater->inputLeft() == 0 && compressedLeft == 0) {
            fail("zip archive damaged: the member's deflate data stops unfinished after its " +
                 std::to_string(member.compressedSize) + " compressed bytes");
            return 0;
        }
    }
}

std::size_t ZipMemberSource::State::keepWithinSize(std::size_t count) {
    const std::uint64_t room = member.size - produced;
    if (count <= room) return count;
    fail("wrong size: the member holds more than the " + std::to_string(member.size) +
         " bytes its directory entry gives");
    return static_cast<std::size_t>(room);
}

// Checks, at the end of the data, what the directory says of it.
void ZipMemberSource::State::finish() {
    finished = true;
    if (member.method == kDeflatedMethod && consumed() != member.compressedSize) {
        fail("zip archive damaged: the member's deflate data ends at byte " + std::to_string(consumed()) +
             " of its " + std::to_string(member.compressedSize) + " compressed bytes");
    } else if (produced != member.size) {
        fail("wrong size: the member holds " + std::to_string(produced) + " bytes, its directory entry gives " +
             std::to_string(member.size));
    } else if (crc != member.crc32) {
        char text[64];
        std::snprintf(text, sizeof text, "wrong CRC: %08x, its directory entry gives %08x", crc, member.crc32);
        fail(text);
    }
}

ZipMemberSource::ZipMemberSource(const RandomAccessBytes& archive, const ZipMember& member, std::string memberName,
                                 InflateBackEnd backEnd)
    : state_(std::make_unique<State>(archive, member, std::move(memberName), backEnd)) {}

ZipMemberSource::~ZipMemberSource() = default;

std::size_t ZipMemberSource::readSome(char* destination, std::size_t capacity) {
    try {
        return state_->readSome(destination, capacity);
    } catch (const FileError& error) {
        if (error.file() == state_->name) throw;
        // A read of the archive itself failed (an I/O error of its disk):
        // the member's bytes were being read, so the member is named, and
        // the fault holds for every later read.
        state_->fail(error.message());
        if (error.reason()) throw FileError(state_->name, error.reason());
        throw FileError(state_->name, error.message());
    }
}

std::size_t ZipMemberSource::State::readSome(char* destination, std::size_t capacity) {
    State& state = *this;
    if (!state.started) state.failure = state.start();
    if (!state.failure.empty()) throw FileError(state.name, state.failure);
    if (state.finished || capacity == 0) return 0;
    const std::size_t count = state.member.method == kStoredMethod ? state.copyStored(destination, capacity)
                                                             : state.inflateSome(destination, capacity);
    state.crc = crc32(state.backEnd, state.crc, destination, count);
    state.produced += count;
    if (state.ended && state.failure.empty()) state.finish();
    if (!state.failure.empty() && count == 0) throw FileError(state.name, state.failure);
    return count;
}

}  // namespace trovek
