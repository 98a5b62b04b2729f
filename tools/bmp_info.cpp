#include "bmp_info.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/file_stream.h"
#include "vantrel/bmp_format.h"
#include "vantrel/header_inspection.h"

namespace vantrel {

namespace {

enum class Shown { Number, Signature, Compression };

struct FieldLine {
    std::string_view name;
    std::uint64_t offset;  // in the file
    std::uint64_t width;   // in bytes
    long long value;
    Shown shown;
};

// Names of the biCompression values, by value.
constexpr const char* kCompressionNames[] = {"BI_RGB",       "BI_RLE8", "BI_RLE4",
                                             "BI_BITFIELDS", "BI_JPEG", "BI_PNG"};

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

std::vector<FieldLine> FieldLines(const BmpFileHeader& file, const BmpInfoHeader& info) {
    std::vector<FieldLine> lines;
    ForEachHeaderField(file, info, [&lines](const HeaderField& field, const auto& value) {
        const Shown shown = field.name == "bfType"          ? Shown::Signature
                            : field.name == "biCompression" ? Shown::Compression
                                                            : Shown::Number;
        lines.push_back(
            {field.name, field.offset, field.width, static_cast<long long>(value), shown});
    });
    return lines;
}

void PrintField(const FieldLine& field, std::uint64_t fileSize, std::FILE* out) {
    const char* name = field.name.data();  // the description's names are string literals
    // The library reads a missing field as a default; the report must not pass that off
    // as the file's content.
    if (fileSize <= field.offset) {
        std::fprintf(out, "%s: (file ends before this field)\n", name);
        return;
    }
    if (fileSize < field.offset + field.width) {
        std::fprintf(out, "%s: (file ends inside this field)\n", name);
        return;
    }
    switch (field.shown) {
        case Shown::Number:
            std::fprintf(out, "%s: %s\n", name, std::to_string(field.value).c_str());
            break;
        case Shown::Signature:
            std::fprintf(out, "%s: %s (\"%s\")\n", name, std::to_string(field.value).c_str(),
                         SignatureText(field.value).c_str());
            break;
        case Shown::Compression:
            std::fprintf(out, "%s: %s (%s)\n", name, std::to_string(field.value).c_str(),
                         CompressionName(field.value).c_str());
            break;
    }
}

// Counts the file's bytes by reading it through; false (errno set) on a read error,
// such as a path that names a folder.
bool MeasureFile(std::FILE* stream, std::uint64_t& size) {
    std::vector<unsigned char> chunk(1 << 16);
    size = 0;
    errno = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream);
        size += got;
        if (got < chunk.size()) return std::ferror(stream) == 0;
    }
}

int CannotOpen(const char* path, int error, std::FILE* err) {
    std::fprintf(err, "bmpcorners: cannot open %s: %s\n", path, std::strerror(error));
    return 1;
}

}  // namespace

int PrintBmpInfo(const char* path, std::FILE* out, std::FILE* err) {
    errno = 0;
    const FileHandle file = OpenFile(path, "rb");
    const char* shownPath = path != nullptr ? path : "(no path)";
    if (!file) return CannotOpen(shownPath, errno, err);
    std::uint64_t fileSize = 0;
    if (!MeasureFile(file.get(), fileSize)) return CannotOpen(shownPath, errno, err);

    const BmpFileHeader fileHeader = ReadBmpFileHeader(path);
    const BmpInfoHeader infoHeader = ReadBmpInfoHeader(path);
    std::fprintf(out, "file: %s\n", shownPath);
    std::fprintf(out, "file size: %s byte%s\n", std::to_string(fileSize).c_str(),
                 fileSize == 1 ? "" : "s");
    for (const FieldLine& field : FieldLines(fileHeader, infoHeader))
        PrintField(field, fileSize, out);
    return 0;
}

}  // namespace vantrel
