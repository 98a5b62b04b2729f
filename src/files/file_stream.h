// A small file layer over C buffered streams: an owning handle that closes on every
// path, the verified read, and little-endian field reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vantrel {

struct FileCloser {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file by its UTF-8 path with a C mode string ("rb", "wb"). A null path, like a
// file that cannot be opened, gives an empty handle; errno then says why.
FileHandle OpenFile(const char* utf8Path, const char* mode);

// The UTF-8 form of a path, as OpenFile takes it.
std::string Utf8PathOf(const std::filesystem::path& path);

// A stream that reads the bytes of memory as a file's, for the reader. Empty, with errno
// set, when none can be had. Where the system has no memory streams (Windows) the bytes
// are copied into a temporary file that is gone once the stream is closed.
FileHandle OpenMemoryForReading(std::span<const std::byte> memory);
// A stream that writes a file's bytes into memory, which must be one byte longer than
// all of them (the system may end what was written with a null byte), for the writer. Empty, with
// errno set, when none can be had. Once the stream is flushed, TakeWrittenBytes puts what was
// written into memory (a copy from the temporary file where the system has no memory streams;
// nothing to do elsewhere).
FileHandle OpenMemoryForWriting(std::span<std::byte> memory);
bool TakeWrittenBytes(std::FILE* stream, std::span<std::byte> memory);

#ifdef _WIN32
// The UTF-16 form of a UTF-8 path, for the wide file API; empty when it is not UTF-8.
std::wstring WidePath(const char* utf8Path);
#endif

// Which file a stream or a path is, as the system tells files apart, and what kind.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;  // the file's number on its device
    bool regular = false;    // a regular file, whose length follows
    bool folder = false;
    std::uint64_t length = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && file == other.file;
    }
};
// By the open descriptor under stream: the file read, whatever its path now names.
// False with errno set when the system cannot say.
bool IdentityOf(std::FILE* stream, FileIdentity& identity);
// By path, symbolic links followed. False with errno set (ENOENT: nothing there).
bool IdentityOf(const char* utf8Path, FileIdentity& identity);

// Reads itemCount items of itemSize bytes. False, reading nothing, when the stream is
// already at its end; false when fewer items arrive; true otherwise.
bool ReadExactly(void* destination, std::int32_t itemSize, std::int32_t itemCount,
                 std::FILE* stream);

// count bytes of the stream's file at offset, by position: the stream's own position
// and buffer are left alone (on Windows the position moves). False with errno set when
// fewer could be read or written (ENODATA: the file ends before them).
bool ReadAt(std::FILE* stream, std::uint64_t offset, std::uint8_t* bytes, std::size_t count);
bool WriteAt(std::FILE* stream, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
// rowBytes bytes from each place in rows, one after another in the file from offset, by
// position as WriteAt: rows that lie apart go out in a few gathering writes, not a copy
// and a write each. False with errno set when fewer could be written.
bool WriteRowsAt(std::FILE* stream, std::uint64_t offset, std::span<const std::uint8_t* const> rows,
                 std::size_t rowBytes);

// One header field, in its own width, from little-endian bytes. A failed read leaves
// the field as it was.
bool ReadField(std::FILE* stream, std::uint16_t& field);
bool ReadField(std::FILE* stream, std::uint32_t& field);
bool ReadField(std::FILE* stream, std::int32_t& field);

}  // namespace vantrel
