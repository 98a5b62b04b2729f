#include "vantrel/header_inspection.h"

#include "bmp/header_fields.h"
#include "bmp/layout.h"
#include "files/file_stream.h"

namespace vantrel {

// Each field is read on its own and its read result is not needed: a field the file
// does not supply keeps its value, and the stream reads nothing once it hit the end.

BmpFileHeader ReadBmpFileHeader(const char* utf8Path) {
    BmpFileHeader header;
    const FileHandle file = OpenFile(utf8Path, "rb");
    if (!file) {
        header.bfType = 0;
        return header;
    }
    BmpInfoHeader ignored;
    ForEachHeaderField(header, ignored, [&file](const HeaderField& field, auto& member) {
        if (field.offset < FileHeaderSize) ReadField(file.get(), member);
    });
    return header;
}

BmpInfoHeader ReadBmpInfoHeader(const char* utf8Path) {
    BmpInfoHeader header;
    const FileHandle file = OpenFile(utf8Path, "rb");
    if (!file) return header;
    std::FILE* stream = file.get();
    // Skip the file header byte by byte; a file shorter than 14 bytes reaches its end
    // here and leaves every info field as constructed.
    std::uint8_t scratch = 0;
    for (std::uint32_t i = 0; i < FileHeaderSize; ++i)
        ReadExactly(&scratch, 1, 1, stream);
    BmpFileHeader ignored;
    ForEachHeaderField(ignored, header, [stream](const HeaderField& field, auto& member) {
        if (field.offset >= FileHeaderSize) ReadField(stream, member);
    });
    return header;
}

void ShowBitmapInfo(const char* utf8Path) {
    if (!OpenFile(utf8Path, "rb")) return;
    ReadBmpFileHeader(utf8Path);
    ReadBmpInfoHeader(utf8Path);
}

std::int32_t BitmapFileBitDepth(const char* utf8Path) {
    return ReadBmpInfoHeader(utf8Path).biBitCount;
}

}  // namespace vantrel
