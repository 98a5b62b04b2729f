/*
 * Opens, identifies, reads and writes files through C streams, with a Windows branch and a POSIX
 * branch in most functions. OpenFile and IdentityOf by path pass UTF-8 names to the system as it
 * takes them: converted to UTF-16 through WidePath on Windows, unchanged elsewhere. Memory streams
 * use fmemopen on POSIX; on Windows they use a temporary file, which TakeWrittenBytes copies back
 * into memory. ReadAt, WriteAt and WriteRowsAt address the file by offset; on POSIX they go to the
 * descriptor through pread, pwrite and pwritev, and AllAt loops until every byte is done. The
 * writers flush the stream's buffer first, and the ReadField overloads are built on ReadExactly
 * and the little-endian loads.
 */
#include "files/file_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <type_traits>

#include "files/little_endian.h"
#include "vantrel/bmp_format.h"

#ifdef _WIN32
#include <string>

#include <io.h>
#include <sys/stat.h>
#include "files/windows_api.h"
#else
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace vantrel {

#ifdef _WIN32
// Windows opens by UTF-16 name. A narrow fopen would go through the ANSI code page,
// which cannot express most names; the wide calls reach every file.
std::wstring WidePath(const char* utf8Path) {
    // With a null buffer this call only measures. It returns the count of UTF-16 units, including
    // the terminating null, or 0 when the bytes are not valid UTF-8 (MB_ERR_INVALID_CHARS).
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
    // A count of 0 means the conversion failed, and 1 is the null alone, an empty name; both
    // return the empty string that callers read as not UTF-8.
    if (units <= 1) return std::wstring{};
    std::wstring widePath(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, widePath.data(), units);
    widePath.pop_back();  // the terminating null, which the count included
    return widePath;
}
#endif

FileHandle OpenFile(const char* utf8Path, const char* mode) {
    // An empty name is reported as nothing there, before any system call is made.
    if (utf8Path == nullptr || *utf8Path == '\0') {
        errno = ENOENT;
        return FileHandle{};
    }
#ifdef _WIN32
    const std::wstring widePath = WidePath(utf8Path);
    if (widePath.empty()) {
        errno = EINVAL;  // not UTF-8: no file can have this name
        return FileHandle{};
    }
    // For an ASCII mode such as "rb", widening each char by itself gives the same mode in UTF-16.
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return FileHandle{_wfopen(widePath.c_str(), wideMode.c_str())};
#else
    // Linux and the other POSIX hosts take UTF-8 paths as they are.
    return FileHandle{std::fopen(utf8Path, mode)};
#endif
}

std::string Utf8PathOf(const std::filesystem::path& path) {
#ifdef _WIN32
    // u8string yields char8_t; its bytes are copied into a std::string unchanged.
    const std::u8string utf8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
#else
    // POSIX names are bytes; they go to the system as they are.
    return path.native();
#endif
}

#ifdef _WIN32
FileHandle OpenMemoryForReading(std::span<const std::byte> memory) {
    FileHandle stream{std::tmpfile()};
    if (!stream) return stream;
    if (std::fwrite(memory.data(), 1, memory.size(), stream.get()) != memory.size() ||
        std::fflush(stream.get()) != 0) {
        // The library may leave errno unset after a short write, so EIO gives the caller a reason.
        if (errno == 0) errno = EIO;
        return FileHandle{};
    }
    // Rewinding makes the reader start at the first copied byte.
    std::rewind(stream.get());
    return stream;
}

// The span goes unused here: the writer writes into the temporary file, and TakeWrittenBytes
// copies that file out afterward.
FileHandle OpenMemoryForWriting(std::span<std::byte>) {
    return FileHandle{std::tmpfile()};
}

bool TakeWrittenBytes(std::FILE* stream, std::span<std::byte> memory) {
    // Reads back exactly memory.size() bytes from the start, so it is false when fewer were
    // written.
    std::rewind(stream);
    return std::fread(memory.data(), 1, memory.size(), stream) == memory.size();
}
#else
FileHandle OpenMemoryForReading(std::span<const std::byte> memory) {
    // A memory stream only reads here, whatever its buffer's type says. An empty one
    // still needs a buffer to point at.
    static std::byte none{};
    // fmemopen takes a non-const pointer, but the mode "rb" never writes through it. An empty span
    // may carry a null data pointer, so it points at the static byte instead.
    void* bytes = memory.empty() ? &none : const_cast<std::byte*>(memory.data());
    return FileHandle{fmemopen(bytes, memory.size(), "rb")};
}

FileHandle OpenMemoryForWriting(std::span<std::byte> memory) {
    // An empty buffer is refused with EINVAL before fmemopen is called.
    if (memory.empty()) {
        errno = EINVAL;
        return FileHandle{};
    }
    return FileHandle{fmemopen(memory.data(), memory.size(), "wb")};
}

bool TakeWrittenBytes(std::FILE*, std::span<std::byte>) {
    // fmemopen already wrote into the caller's buffer, so there is nothing to copy.
    return true;
}
#endif

#ifdef _WIN32
namespace {

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0) {
        errno = EIO;
        return false;
    }
    identity.device = information.dwVolumeSerialNumber;
    // The file index comes in two 32-bit halves; for example, high 1 and low 2 give 0x100000002.
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.length = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return true;
}

}  // namespace

bool IdentityOf(std::FILE* stream, FileIdentity& identity) {
    identity = FileIdentity{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // A pipe or console handle succeeds with the identity left at its defaults, neither regular
    // nor a folder.
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;  // a pipe or a console: no file
    return IdentityOfHandle(handle, identity);
}

bool IdentityOf(const char* utf8Path, FileIdentity& identity) {
    identity = FileIdentity{};
    const std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) {
        errno = EINVAL;
        return false;
    }
    // Access 0 asks only for metadata, and the share flags let others keep the file open.
    // FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Every open failure is reported as ENOENT, whatever its cause.
        errno = ENOENT;
        return false;
    }
    const bool known = IdentityOfHandle(handle, identity);
    // The handle is closed whether or not the information could be read.
    CloseHandle(handle);
    return known;
}
#else
namespace {

void FromStatus(const struct stat& status, FileIdentity& identity) {
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    identity.regular = S_ISREG(status.st_mode);
    identity.folder = S_ISDIR(status.st_mode);
    // Only a regular file's st_size counts as its length; anything else keeps 0.
    identity.length = identity.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
}

}  // namespace

bool IdentityOf(std::FILE* stream, FileIdentity& identity) {
    identity = FileIdentity{};
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) return false;
    FromStatus(status, identity);
    return true;
}

bool IdentityOf(const char* utf8Path, FileIdentity& identity) {
    identity = FileIdentity{};
    struct stat status {};
    // stat follows symbolic links, so the identity is that of the file a link names.
    if (utf8Path == nullptr || stat(utf8Path, &status) != 0) return false;
    FromStatus(status, identity);
    return true;
}
#endif

bool ReadExactly(void* destination, std::int32_t itemSize, std::int32_t itemCount,
                 std::FILE* stream) {
    // At end of stream it fails before reading. Otherwise a non-positive size or count reads
    // nothing and succeeds.
    if (std::feof(stream) != 0) return false;
    if (itemSize <= 0 || itemCount <= 0) return true;
    const std::size_t arrived = std::fread(destination, static_cast<std::size_t>(itemSize),
                                           static_cast<std::size_t>(itemCount), stream);
    // fread counts whole items only, so a partly read last item counts as missing.
    return arrived >= static_cast<std::size_t>(itemCount);
}

#ifndef _WIN32
namespace {

// The whole of count bytes through pread or pwrite, which may do less at a time.
template <typename Byte, typename Transfer>
bool AllAt(std::FILE* stream, std::uint64_t offset, Byte* bytes, std::size_t count,
           Transfer transfer) {
    const int descriptor = fileno(stream);
    while (count > 0) {
        const ssize_t done = transfer(descriptor, bytes, count, static_cast<off_t>(offset));
        // An interrupted call is retried with the same pointer, count and offset.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A read finds the file's end before offset + count; a write cannot go on.
            if (done == 0) errno = std::is_const_v<Byte> ? EIO : ENODATA;
            return false;
        }
        // Pointer, remaining count and offset all advance together. For example, 10 bytes with 4
        // done go on as 6 bytes at offset + 4.
        bytes += done;
        count -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace
#endif

bool ReadAt(std::FILE* stream, std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
#ifdef _WIN32
    // The stream itself is seeked here, so its position moves.
    if (_fseeki64(stream, static_cast<long long>(offset), SEEK_SET) != 0) return false;
    if (std::fread(bytes, 1, count, stream) == count) return true;
    // fread may leave errno unset at end of file; EIO then gives the caller a reason.
    if (errno == 0) errno = EIO;
    return false;
#else
    return AllAt(stream, offset, bytes, count, pread);
#endif
}

bool WriteAt(std::FILE* stream, std::uint64_t offset, const std::uint8_t* bytes,
             std::size_t count) {
#ifdef _WIN32
    // Flushing first puts earlier buffered bytes into the file before this write, so they cannot
    // later land over it.
    return std::fflush(stream) == 0 &&
           _fseeki64(stream, static_cast<long long>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, count, stream) == count;
#else
    // The flush keeps earlier buffered bytes from landing later over what pwrite puts at offset.
    return std::fflush(stream) == 0 && AllAt(stream, offset, bytes, count, pwrite);
#endif
}

bool WriteRowsAt(std::FILE* stream, std::uint64_t offset, std::span<const std::uint8_t* const> rows,
                 std::size_t rowBytes) {
#ifdef _WIN32
    if (std::fflush(stream) != 0 ||
        _fseeki64(stream, static_cast<long long>(offset), SEEK_SET) != 0)
        return false;
    for (const std::uint8_t* row : rows) {
        if (std::fwrite(row, 1, rowBytes, stream) != rowBytes) return false;
    }
    return true;
#else
    if (std::fflush(stream) != 0) return false;
    constexpr std::size_t kRowsAWrite = 1024;  // IOV_MAX on Linux and the BSDs
    std::array<iovec, kRowsAWrite> pieces{};
    for (std::size_t first = 0; first < rows.size();) {
        // Rows go out in groups of at most kRowsAWrite; for example, 2500 rows go as 1024, 1024
        // and 452.
        const std::size_t count = std::min(kRowsAWrite, rows.size() - first);
        for (std::size_t i = 0; i < count; ++i)
            pieces[i] = iovec{const_cast<std::uint8_t*>(rows[first + i]), rowBytes};
        // One gathering write puts count rows one after another from offset.
        const ssize_t done = pwritev(fileno(stream), pieces.data(), static_cast<int>(count),
                                     static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) {
            errno = EIO;
            return false;
        }
        // A short write: the row it stopped in is finished by itself, the rest go again.
        std::size_t written = static_cast<std::size_t>(done) / rowBytes;
        if (written < count) {
            const std::size_t part = static_cast<std::size_t>(done) % rowBytes;
            if (!AllAt(stream, offset + written * rowBytes + part, rows[first + written] + part,
                       rowBytes - part, pwrite))
                return false;
            // The row finished by AllAt counts as written, so the next pwritev starts at the row
            // after it.
            ++written;
        }
        first += written;
        // The offset moves by whole rows only, matching where the next group begins.
        offset += static_cast<std::uint64_t>(written) * rowBytes;
    }
    return true;
#endif
}

bool ReadField(std::FILE* stream, std::uint16_t& field) {
    std::uint8_t bytes[2];
    if (!ReadExactly(bytes, 1, 2, stream)) return false;
    // The field is assigned only after both bytes arrived.
    field = LoadLittleEndian16(bytes);
    return true;
}

bool ReadField(std::FILE* stream, std::uint32_t& field) {
    std::uint8_t bytes[4];
    if (!ReadExactly(bytes, 1, 4, stream)) return false;
    field = LoadLittleEndian32(bytes);
    return true;
}

bool ReadField(std::FILE* stream, std::int32_t& field) {
    std::uint32_t raw = 0;
    if (!ReadField(stream, raw)) return false;
    // The unsigned bits are reinterpreted in two's complement; for example, 0xFFFFFFFF gives -1.
    field = static_cast<std::int32_t>(raw);
    return true;
}

}  // namespace vantrel
