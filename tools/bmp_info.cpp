#include "bmp_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>

#include "files/windows_api.h"
#else
#include <unistd.h>
#endif

#include "bmp/layout.h"
#include "bmp/row_reader.h"
#include "files/file_stream.h"
#include "refusal_hints.h"
#include "system_reason.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

namespace {

// The bytes the report shows: both headers and the mask block behind them.
// The longest header (V5, 124 bytes) and a mask block.
constexpr std::size_t kFrontBytes = FileHeaderSize + 124 + MaskBlockSize + 4;

// The few calls on descriptors that differ between POSIX and Windows' C runtime.
#ifdef _WIN32
constexpr int kStandardInput = 0;

// Text mode would end the input at its first 0x1A byte and drop every "\r" before a "\n".
void ReadStandardInputAsBytes() {
    _setmode(kStandardInput, _O_BINARY);
}

// A folder cannot be opened as a file on Windows at all (EACCES): it is told apart first.
int OpenForReading(const char* path) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        errno = *path == '\0' ? ENOENT : EINVAL;
        return -1;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return -1;
    }
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::ptrdiff_t ReadDescriptor(int fd, char* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

void CloseDescriptor(int fd) {
    _close(fd);
}

using FileStatus = struct _stat64;
int StatusOf(int fd, FileStatus& status) {
    return _fstat64(fd, &status);
}
bool IsDirectory(const FileStatus& status) {
    return (status.st_mode & _S_IFMT) == _S_IFDIR;
}
bool IsRegular(const FileStatus& status) {
    return (status.st_mode & _S_IFMT) == _S_IFREG;
}
#else
constexpr int kStandardInput = STDIN_FILENO;

void ReadStandardInputAsBytes() {}

int OpenForReading(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

std::ptrdiff_t ReadDescriptor(int fd, char* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

void CloseDescriptor(int fd) {
    ::close(fd);
}

using FileStatus = struct stat;
int StatusOf(int fd, FileStatus& status) {
    return ::fstat(fd, &status);
}
bool IsDirectory(const FileStatus& status) {
    return S_ISDIR(status.st_mode);
}
bool IsRegular(const FileStatus& status) {
    return S_ISREG(status.st_mode);
}
#endif

// The input as it is read, by the reader or by the report: its first bytes kept for the
// report, all of them counted. Everything is read once, front to back.
struct Input {
    int fd = -1;
    std::array<std::uint8_t, kFrontBytes> front{};
    std::size_t frontSize = 0;
    std::uint64_t bytesRead = 0;
    bool ended = false;
    int error = 0;  // errno of a failed read

    // Up to size bytes, as read(2) gives them; -1 on a read error.
    std::ptrdiff_t Read(char* buffer, std::size_t size) {
        std::ptrdiff_t got = 0;
        do {
            got = ReadDescriptor(fd, buffer, size);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error = errno;
            return -1;
        }
        const auto count = static_cast<std::size_t>(got);
        const std::size_t kept = std::min(count, front.size() - frontSize);
        std::memcpy(front.data() + frontSize, buffer, kept);
        frontSize += kept;
        bytesRead += count;
        ended = count == 0;
        return got;
    }
};

// A C stream over the input for the reader to own: every byte it takes passes through
// Input::Read, so the report sees the same bytes as the reader without a second read.
#ifdef _WIN32
// Windows has no cookie streams: pump copies the input, through Input::Read, into a pipe
// whose reading end is the stream, until the input ends or the stream is closed. Input
// is the pump's alone until it is joined.
FileHandle StreamOver(Input& input, std::jthread& pump) {
    int ends[2] = {-1, -1};
    if (_pipe(ends, 1u << 16, _O_BINARY | _O_NOINHERIT) != 0) return FileHandle{};
    FileHandle stream{_fdopen(ends[0], "rb")};
    if (!stream) {
        const int error = errno;
        _close(ends[0]);
        _close(ends[1]);
        errno = error;
        return stream;
    }
    const int feed = ends[1];
    try {
        pump = std::jthread([&input, feed]() {
            std::vector<char> chunk(std::size_t{1} << 14);
            for (std::ptrdiff_t got = 0; (got = input.Read(chunk.data(), chunk.size())) > 0;) {
                for (std::ptrdiff_t sent = 0, wrote = 0; sent < got; sent += wrote) {
                    wrote = _write(feed, chunk.data() + sent, static_cast<unsigned>(got - sent));
                    if (wrote <= 0) {  // the reader has closed its end: it has its verdict
                        _close(feed);
                        return;
                    }
                }
            }
            _close(feed);
        });
    } catch (const std::system_error&) {
        _close(feed);
        errno = EAGAIN;
        return FileHandle{};
    }
    return stream;
}
#else
ssize_t ReadThrough(void* input, char* buffer, std::size_t size) {
    return static_cast<Input*>(input)->Read(buffer, size);
}

FileHandle StreamOver(Input& input, std::jthread& /*pump: none needed here*/) {
    cookie_io_functions_t functions{};
    functions.read = ReadThrough;
    return FileHandle{fopencookie(&input, "r", functions)};
}
#endif

// Closes a descriptor the report opened; standard input stays open.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0) CloseDescriptor(fd);
    }
};

enum class Shown { Number, Signature, Compression, Mask, Mask32 };

// Names of the biCompression values, by value.
constexpr const char* kCompressionNames[] = {
    "BI_RGB", "BI_RLE8", "BI_RLE4", "BI_BITFIELDS", "BI_JPEG", "BI_PNG", "BI_ALPHABITFIELDS"};

// The fields of the longer Windows headers that the report shows, by the header size
// that first has them; colour space endpoints and gamma are left out.
struct VersionField {
    std::uint32_t fromSize;
    HeaderField field;
};
constexpr std::array kVersionFields{
    VersionField{52, {"red mask", HeadersSize, 4, false}},
    VersionField{52, {"green mask", HeadersSize + 4, 4, false}},
    VersionField{52, {"blue mask", HeadersSize + 8, 4, false}},
    VersionField{56, {"alpha mask", HeadersSize + 12, 4, false}},
    VersionField{108, {"colour space type", HeadersSize + 16, 4, false}},
    VersionField{124, {"rendering intent", FileHeaderSize + 108, 4, false}},
    VersionField{124, {"profile offset", FileHeaderSize + 112, 4, false}},
    VersionField{124, {"profile size", FileHeaderSize + 116, 4, false}},
};

std::string CompressionName(long long value) {
    constexpr long long count = sizeof kCompressionNames / sizeof kCompressionNames[0];
    if (value >= 0 && value < count) return kCompressionNames[value];
    return "unknown";
}

// The signature's two bytes in file order, printable ones as they are.
std::string SignatureText(long long value) {
    std::string text;
    for (const long long byte : {value & 0xFF, (value >> 8) & 0xFF}) {
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text;
}

// Whether the input holds the whole field.
bool Holds(const Input& input, const HeaderField& field) {
    return input.frontSize >= field.offset + field.width;
}

// The field's bits as the file stores them, little-endian; the input must hold it.
std::uint32_t Bits(const Input& input, const HeaderField& field) {
    const std::uint8_t* bytes = input.front.data() + field.offset;
    return field.width == 2 ? LoadLittleEndian16(bytes) : LoadLittleEndian32(bytes);
}

void PrintField(const Input& input, const HeaderField& field, Shown shown, std::FILE* out) {
    const char* name = field.name.data();  // the descriptions' names are string literals
    // The library reads a missing field as a default; the report must not pass that off
    // as the file's content.
    if (input.frontSize <= field.offset) {
        std::fprintf(out, "%s: (file ends before this field)\n", name);
        return;
    }
    if (!Holds(input, field)) {
        std::fprintf(out, "%s: (file ends inside this field)\n", name);
        return;
    }
    const std::uint32_t bits = Bits(input, field);
    long long value = bits;
    if (field.isSigned) {
        value =
            field.width == 2 ? static_cast<std::int16_t>(bits) : static_cast<std::int32_t>(bits);
    }
    const std::string number = std::to_string(value);
    switch (shown) {
        case Shown::Number:
            std::fprintf(out, "%s: %s\n", name, number.c_str());
            break;
        case Shown::Signature:
            std::fprintf(out, "%s: %s (\"%s\")\n", name, number.c_str(),
                         SignatureText(value).c_str());
            break;
        case Shown::Compression:
            std::fprintf(out, "%s: %s (%s)\n", name, number.c_str(),
                         CompressionName(value).c_str());
            break;
        case Shown::Mask:
            std::fprintf(out, "%s: 0x%08X%s\n", name, static_cast<unsigned>(bits),
                         bits > 0xFFFF ? " (only the low 16 bits are used)" : "");
            break;
        case Shown::Mask32:
            std::fprintf(out, "%s: 0x%08X\n", name, static_cast<unsigned>(bits));
            break;
    }
}

const HeaderField& FieldNamed(std::string_view name) {
    return *std::find_if(HeaderFields.begin(), HeaderFields.end(),
                         [name](const HeaderField& field) { return field.name == name; });
}

// The field's value when the input holds it, otherwise fallback.
std::uint32_t BitsOr(const Input& input, std::string_view name, std::uint32_t fallback) {
    const HeaderField& field = FieldNamed(name);
    return Holds(input, field) ? Bits(input, field) : fallback;
}

void PrintHeaders(const Input& input, std::FILE* out) {
    for (const HeaderField& field : HeaderFields) {
        if (field.offset >= FileHeaderSize) break;
        PrintField(input, field, field.name == "bfType" ? Shown::Signature : Shown::Number, out);
    }

    // The info header's layout is its size's: OS/2's 12-byte header has narrower fields.
    const bool sizeKnown = Holds(input, FieldNamed("biSize"));
    const std::uint32_t infoSize = BitsOr(input, "biSize", 0);
    if (sizeKnown && infoSize == CoreHeaderSize) {
        for (const HeaderField& field : CoreHeaderFields)
            PrintField(input, field, Shown::Number, out);
        return;
    }
    for (const HeaderField& field : HeaderFields) {
        if (field.offset < FileHeaderSize) continue;
        // A header shorter than 40 bytes ends before some fields: their bytes are
        // something else.
        // In 64 bits: a size near 2^32 would wrap the sum and end every field early.
        if (sizeKnown && field.offset > FileHeaderSize &&
            std::uint64_t{field.offset} + field.width > std::uint64_t{FileHeaderSize} + infoSize) {
            std::fprintf(out, "%s: (past the end of the %s-byte info header)\n", field.name.data(),
                         std::to_string(infoSize).c_str());
            continue;
        }
        PrintField(input, field, field.name == "biCompression" ? Shown::Compression : Shown::Number,
                   out);
    }

    // The masks the reader takes the channels from, and the longer headers' own fields.
    const std::uint32_t depth = BitsOr(input, "biBitCount", 0);
    const std::uint32_t compression = BitsOr(input, "biCompression", CompressionRgb);
    const bool masks = sizeKnown && infoSize >= InfoHeaderSize && (depth == 16 || depth == 32) &&
                       (compression == CompressionBitfields || compression == 6);
    const Shown maskShown = depth == 16 ? Shown::Mask : Shown::Mask32;
    if (masks && infoSize < 52) {
        for (const HeaderField& field : MaskFields)
            PrintField(input, field, maskShown, out);
        if (compression == 6)
            PrintField(input, {"alpha mask", HeadersSize + MaskBlockSize, 4, false}, maskShown,
                       out);
    }
    if (sizeKnown && infoSize >= 52 && infoSize <= 124 + 4096) {
        for (const VersionField& version : kVersionFields) {
            if (infoSize >= version.fromSize) PrintField(input, version.field, maskShown, out);
        }
    }
}

int Fail(const char* doing, const std::string& name, int error, std::FILE* err) {
    std::fprintf(err, "bmpcorners: cannot %s %s: %s\n", doing, name.c_str(),
                 SystemReason(error).c_str());
    return 1;
}

}  // namespace

int PrintBmpInfo(const char* path, std::FILE* out, std::FILE* err, Forms forms) {
    const bool fromStdin = path != nullptr && std::string_view(path) == "-";
    const std::string name = fromStdin ? "standard input" : path != nullptr ? path : "(no path)";
    OwnedFd owned;
    Input input;
    if (fromStdin) {
        ReadStandardInputAsBytes();
        input.fd = kStandardInput;
    } else {
        if (path == nullptr) return Fail("open", name, ENOENT, err);
        owned.fd = OpenForReading(path);
        if (owned.fd < 0) return Fail("open", name, errno, err);
        input.fd = owned.fd;
    }
    FileStatus status{};
    if (StatusOf(input.fd, status) != 0) return Fail("open", name, errno, err);
    if (IsDirectory(status)) return Fail("open", name, EISDIR, err);
    const bool regular = IsRegular(status);

    // The reader's own header stage decides, on the same bytes as the report shows.
    LoadOutcome verdict = LoadOutcome::CannotOpen;
    LoadOutcome strictVerdict = LoadOutcome::CannotOpen;
    BmpInfoHeader info;
    std::size_t rowsHeld = 0;
    std::int32_t height = 0;
    bool repeats16 = false;
    {
        std::jthread pump;  // joined last, once the reader has closed its stream
        FileHandle stream = StreamOver(input, pump);
        if (!stream) return Fail("read", name, errno, err);
        BmpRowReader reader;
        verdict = reader.Open(std::move(stream), forms);
        info = reader.InfoHeader();
        strictVerdict = reader.StrictVerdict();
        if (verdict == LoadOutcome::Loaded && regular && !reader.Compressed()) {
            rowsHeld = reader.RowsHeldIn(static_cast<std::uint64_t>(status.st_size));
        } else if (verdict == LoadOutcome::Loaded) {
            // The rows too, unlooked at, to tell a file cut short.
            if (reader.ReadRows(reader.Plan(DefaultRowBufferBytes), [](RowPiece&) {}) !=
                BmpRowReader::RowsResult::Done)
                verdict = LoadOutcome::OutOfMemory;
            rowsHeld = reader.RowsHeld();
        }
        if (verdict == LoadOutcome::Loaded) {
            height = reader.Height();
            repeats16 = reader.Depth() == 16 && !reader.TopDown();
        }
    }
    // The rest: what the report shows, and for an input of unknown size all of it, so
    // that its length can be told.
    std::vector<char> chunk(std::size_t{1} << 16);
    while (input.error == 0 && !input.ended && (!regular || input.frontSize < kFrontBytes))
        input.Read(chunk.data(), chunk.size());
    if (input.error != 0) return Fail("read", name, input.error, err);
    if (verdict == LoadOutcome::CannotOpen) return Fail("read", name, EIO, err);

    std::fprintf(out, "file: %s\n", name.c_str());
    if (regular) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        std::fprintf(out, "file size: %s byte%s\n", std::to_string(size).c_str(),
                     size == 1 ? "" : "s");
    } else {
        std::fprintf(out, "bytes read: %s (not a regular file)\n",
                     std::to_string(input.bytesRead).c_str());
    }
    PrintHeaders(input, out);
    if (verdict == LoadOutcome::Loaded) {
        if (strictVerdict == LoadOutcome::Loaded) {
            std::fprintf(out, "verdict: loads\n");
        } else {
            std::fprintf(out, "verdict: loads (the module refuses it: %s)\n",
                         DescribeLoadOutcome(strictVerdict));
        }
        if (rowsHeld < static_cast<std::size_t>(height)) {
            std::fprintf(out, "pixel rows: %s of %s present; the rest %s\n",
                         std::to_string(rowsHeld).c_str(), std::to_string(height).c_str(),
                         repeats16 ? "repeat the last pixel value read" : "load as white");
        }
    } else {
        const std::string_view what = verdict == LoadOutcome::NotBmp
                                          ? ForeignFormat(input.front.data(), input.frontSize)
                                          : std::string_view{};
        std::fprintf(out, "verdict: refused: %s%s\n", DescribeLoadOutcome(verdict),
                     what.empty() ? "" : (" (" + std::string(what) + ")").c_str());
        const std::string hint(RefusalHint(verdict, &info));
        if (!hint.empty()) std::fprintf(out, "hint: %s\n", hint.c_str());
    }
    return 0;
}

}  // namespace vantrel
