// The output layer's system calls on Windows (see system_calls.h).
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "files/file_stream.h"
#include "files/system_calls.h"
#include "files/windows_api.h"

namespace vantrel::system_calls {

namespace {

int ErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

// Device names (NUL, CON, \\.\pipe\...) resolve into the device namespace and cannot be
// renamed over.
bool IsDevicePath(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return false;
    std::wstring full(length, L'\0');
    if (GetFullPathNameW(path.c_str(), length, full.data(), nullptr) == 0) return false;
    return full.starts_with(L"\\\\.\\");
}

HANDLE HandleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

int ResolveTarget(const char* utf8Path, Target& target) {
    target = Target{};
    target.path = utf8Path;
    const std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) return EINVAL;  // not UTF-8: no file can have this name
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    target.exists = attributes != INVALID_FILE_ATTRIBUTES;
    target.renamable = !IsDevicePath(wide);
    return 0;
}

// Windows compares names without case (a folder may be made case-sensitive, which this
// does not ask); the folder is told apart by its volume and file index.
int ResolveOutputName(const char* utf8Path, OutputName& output) {
    output = OutputName{};
    const std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) return EINVAL;
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return ENOENT;
    std::wstring full(length, L'\0');
    wchar_t* namePart = nullptr;
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), &namePart);
    if (written == 0 || written >= length || namePart == nullptr) return ENOENT;
    std::wstring name(namePart);
    const std::wstring folder(full.data(), static_cast<std::size_t>(namePart - full.data()));
    HANDLE handle =
        CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ErrnoFromWindows(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return EIO;
    output.device = information.dwVolumeSerialNumber;
    output.folder = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    if (!name.empty()) {
        // As the file system folds: upper case, locale-independent.
        std::wstring folded(name.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(),
                          static_cast<int>(name.size()), folded.data(),
                          static_cast<int>(folded.size()), nullptr, nullptr, 0) != 0)
            name = folded;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), static_cast<int>(name.size()),
                                          nullptr, 0, nullptr, nullptr);
    output.name.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), static_cast<int>(name.size()),
                            output.name.data(), bytes, nullptr, nullptr);
    return output.name.empty() ? EISDIR : 0;
}

bool IsStraightIn(const char* utf8Path) {
    const std::wstring wide = WidePath(utf8Path);
    return !wide.empty() && IsDevicePath(wide);
}

// Windows knows its devices by name, not by what the path's identity says.
bool IsStraightIn(const char* utf8Path, const FileIdentity*) {
    return IsStraightIn(utf8Path);
}

std::FILE* CreateExclusive(const std::string& path) {
    const std::wstring wide = WidePath(path.c_str());
    if (wide.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    // Shared for deletion only: a process ending on Ctrl-C removes its temporaries while
    // they are still open (RemoveTemporariesAndHold), which without it Windows refuses.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromWindows(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        DeleteFileW(wide.c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        DeleteFileW(wide.c_str());
        errno = ENOMEM;
    }
    return stream;
}

// Windows gives a new file the folder's inherited rights, as any rewrite would.
int TakeOverOwnerAndMode(std::FILE*, const Target&) {
    return 0;
}

int RemoveFile(const std::string& path) {
    return DeleteFileW(WidePath(path.c_str()).c_str()) != 0 ? 0 : ErrnoFromWindows(GetLastError());
}

// Write-through: the rename is on the disk when the call returns.
int Rename(const std::string& path, const std::string& target, Durability durability) {
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (durability == Durability::Durable) flags |= MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(WidePath(path.c_str()).c_str(), WidePath(target.c_str()).c_str(), flags) != 0)
        return 0;
    return ErrnoFromWindows(GetLastError());
}

int FlushToDisk(std::FILE* stream) {
    return FlushFileBuffers(HandleOf(stream)) != 0 ? 0 : ErrnoFromWindows(GetLastError());
}

int FlushFileToDisk(const std::string& path) {
    HANDLE handle = CreateFileW(WidePath(path.c_str()).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ErrnoFromWindows(GetLastError());
    const int error = FlushFileBuffers(handle) != 0 ? 0 : ErrnoFromWindows(GetLastError());
    CloseHandle(handle);
    return error;
}

// MOVEFILE_WRITE_THROUGH has put the name on the disk already.
int FlushFolder(const std::string&) {
    return 0;
}

bool IsRegularStream(std::FILE* stream) {
    return GetFileType(HandleOf(stream)) == FILE_TYPE_DISK;
}

std::uint64_t StreamLength(std::FILE* stream) {
    const long long length = _filelengthi64(_fileno(stream));
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

bool FreeBytes(const std::string& folder, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(WidePath(folder.c_str()).c_str(), &available, nullptr, nullptr) == 0)
        return false;
    bytes = available.QuadPart;
    return true;
}

std::size_t NameStart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    return start == 0 ? "." : path.substr(0, start);
}

// Windows has no flush of a whole volume for a user: every file is flushed by itself.
int ProbeFileSystem(const std::string&, FileSystem& fileSystem) {
    fileSystem = FileSystem{};
    return 0;
}

int FlushFileSystem(const std::string&) {
    return ENOTSUP;
}

int ShareRange(std::FILE*, std::FILE*, std::uint64_t, std::uint64_t&, std::uint64_t&) {
    return ENOTSUP;
}

// The toolchain that builds the module has no std::thread: one after another.
// Outputs are written, not mapped, here.
int ReserveAndMap(std::FILE*, std::uint64_t, std::size_t, bool, std::uint8_t*& bytes) {
    bytes = nullptr;
    return ENOTSUP;
}

int MapForWriting(std::FILE*, std::uint64_t, std::size_t, std::uint8_t*& bytes) {
    bytes = nullptr;
    return ENOTSUP;
}

void Unmap(std::uint8_t*, std::size_t) {}

std::size_t MapGranularity() {
    return 65536;
}

void RunOverlapped(std::size_t count, unsigned, const std::function<void(std::size_t)>& work) {
    for (std::size_t i = 0; i < count; ++i)
        work(i);
}

}  // namespace vantrel::system_calls

#endif  // _WIN32
