// The file calls on Windows: the C library's descriptors, wide-character
// names, and the Win32 calls where the C library falls short.
#include "textio/native_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX  // std::min, not the macro
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace trovek::native {

namespace {
// Reads and writes take a 32-bit count; stay well inside it.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Windows takes paths of fewer than MAX_PATH (260) characters, and a folder
// to be made of fewer than 248, unless the program declares itself aware of
// long paths and the system allows them. A path in the \\?\ form is passed
// on as it is, of any length up to 32,767 characters: it must then be
// absolute, and hold no / and no . or .. part, as GetFullPathNameW makes it.
constexpr std::size_t kShortPathLimit = 248;

std::wstring fullPathOf(const std::wstring& path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), wchar_t{});
    if (full.empty()) return {};
    const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0 || size >= full.size()) return {};
    full.resize(size);
    return full;
}

// `path`, or where its absolute form is too long for a short path, that in
// the \\?\ form (\\?\UNC\server\share\... for a network path).
std::filesystem::path longWhereNeeded(std::filesystem::path path) {
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return path;
    const std::wstring full = fullPathOf(given);
    if (full.size() < kShortPathLimit) return path;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
}  // namespace

std::filesystem::path pathOf(const std::string& name) {
    return longWhereNeeded(std::filesystem::path(std::u8string(name.begin(), name.end())));
}

int openForReading(const std::string& name) { return _wopen(pathOf(name).c_str(), _O_RDONLY | _O_BINARY); }

int openForWriting(const std::string& name, bool) {
    return _wopen(pathOf(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int openForWritingAt(const std::string& name, std::uint64_t offset) {
    const int fd = _wopen(pathOf(name).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 || _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0) return fd;
    const int error = errno;
    _close(fd);
    errno = error;
    return -1;
}

long readSome(int fd, char* destination, std::size_t capacity) {
    return _read(fd, destination, static_cast<unsigned>(std::min(capacity, kMaxTransfer)));
}

long readAt(int fd, std::uint64_t offset, char* destination, std::size_t capacity) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), destination,
                 static_cast<DWORD>(std::min(capacity, kMaxTransfer)), &count, &at))
        return static_cast<long>(count);
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
}

std::optional<std::uint64_t> sizeOf(int fd) {
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

namespace {
// errno for the system errors a write can end in. Writes go to WriteFile
// itself: the C library's _write reports a partly done write as a failure
// without saying how much was written.
int errnoForWriteError(DWORD error) {
    switch (error) {
    // The reader of a pipe has gone; wine gives the last.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_NOT_ENOUGH_QUOTA: return ENOMEM;
    default: return EIO;
    }
}
}  // namespace

bool writeAll(int fd, const char* bytes, std::size_t count) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (count != 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(std::min(count, kMaxTransfer)), &written, nullptr)) {
            errno = errnoForWriteError(GetLastError());
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

bool close(int fd) { return _close(fd) == 0; }

bool truncate(int fd, std::uint64_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) return true;
    errno = errnoForWriteError(GetLastError());
    return false;
}

std::optional<std::uint64_t> writesAtEnd(int fd) {
    const std::optional<std::uint64_t> size = sizeOf(fd);
    const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
    if (!size || position < 0 || static_cast<std::uint64_t>(position) != *size) return std::nullopt;
    return *size;
}

bool isLink(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(pathOf(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isRegularFile(int fd) {
    struct _stat64 status;
    return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

// Windows pipes are read as they come, on one thread.
bool isPollablePipe(int) { return false; }
bool readableNow(int) { return true; }
bool readableWithin(int, int) { return true; }
void widenPipe(int, std::size_t) {}

namespace {
// Only a file on a disk has a volume and an index; a pipe or a console has
// neither. Windows 8 and later give every file system's full id; older ones,
// and some file systems, only the short form.
std::optional<FileId> fileIdOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        FileId result{id.VolumeSerialNumber, 0, 0};
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof result.index);
        std::memcpy(&result.index, id.FileId.Identifier, sizeof result.index);
        std::memcpy(&result.indexHigh, id.FileId.Identifier + sizeof result.index, sizeof result.indexHigh);
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
}
}  // namespace

std::optional<FileId> fileIdOf(int fd) { return fileIdOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

namespace {
std::string utf8Of(const std::wstring& name) {
    const std::u8string text = std::filesystem::path(name).u8string();
    return std::string(text.begin(), text.end());
}

// The reasons a folder's listing fails for, as on POSIX, so that messages
// read the same on both.
std::error_code listingError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case ERROR_NOT_ENOUGH_MEMORY: return std::make_error_code(std::errc::not_enough_memory);
    default: return std::make_error_code(std::errc::io_error);
    }
}

// What a link leads to, as its target's attributes; none when it leads nowhere.
DWORD attributesBehindLink(const std::filesystem::path& link) {
    const HANDLE handle = CreateFileW(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}
}  // namespace

std::vector<FolderEntry> listFolder(const std::string& folder, std::error_code& error) {
    error.clear();
    std::vector<FolderEntry> entries;
    const std::filesystem::path path = pathOf(folder);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((path / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // Even an empty folder lists . and ..: this one cannot be listed.
        error = listingError(GetLastError());
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) attributes = attributesBehindLink(path / name);
        const bool known = attributes != INVALID_FILE_ATTRIBUTES;
        const bool isFolder = known && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back({utf8Of(name), isFolder, known && !isFolder && !(attributes & FILE_ATTRIBUTE_DEVICE)});
    } while (FindNextFileW(search, &found));
    const DWORD last = GetLastError();
    FindClose(search);
    if (last != ERROR_NO_MORE_FILES) {
        error = listingError(last);
        entries.clear();
    }
    return entries;
}

std::optional<FileId> fileIdOf(const std::string& name) {
    // No access asked and every sharing allowed: this opens whatever another
    // program holds open, and changes nothing. The flag lets it open folders.
    const HANDLE handle = CreateFileW(pathOf(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileId> id = fileIdOf(handle);
    CloseHandle(handle);
    return id;
}

}  // namespace trovek::native
