// The BMP file layout: the two header records, their defaults, where each field lies in
// a file and the layout constants. The library reads and writes every field on its own,
// as little-endian bytes, on every host; the records' in-memory layout never reaches a
// file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

inline constexpr std::uint16_t BmpSignature = 19778;  // the bytes 'B', 'M'
inline constexpr std::uint32_t FileHeaderSize = 14;
inline constexpr std::uint32_t InfoHeaderSize = 40;  // the smallest info header we accept
inline constexpr std::uint32_t HeadersSize = FileHeaderSize + InfoHeaderSize;  // 54
inline constexpr std::uint32_t ColourTableEntrySize = 4;
inline constexpr std::uint32_t MaskBlockSize = 12;        // red, green, blue masks, 4 bytes each
inline constexpr std::uint32_t CompressionRgb = 0;        // BI_RGB
inline constexpr std::uint32_t CompressionBitfields = 3;  // BI_BITFIELDS

// 5-6-5 masks that the writer uses for 16-bit files, and the 5-5-5 masks that a
// 16-bit file without a mask block implies.
inline constexpr std::uint16_t RedMask565 = 0xF800;
inline constexpr std::uint16_t GreenMask565 = 0x07E0;
inline constexpr std::uint16_t BlueMask565 = 0x001F;
inline constexpr std::uint16_t RedMask555 = 0x7C00;
inline constexpr std::uint16_t GreenMask555 = 0x03E0;
inline constexpr std::uint16_t BlueMask555 = 0x001F;

// BITMAPFILEHEADER. Fields that construction leaves open in the format start at 0 here,
// so a field that a short file never supplied reads as 0.
struct BmpFileHeader {
    std::uint16_t bfType = BmpSignature;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;

    // Swaps the bytes of every field. The library never calls it: it reads and writes
    // each field byte by byte, so its records hold host values on every host. It is
    // there for callers who copied a header's raw bytes into the record themselves on
    // a big-endian host.
    void ReverseByteOrder();
};

// BITMAPINFOHEADER, the 40-byte info header.
struct BmpInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = CompressionRgb;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 3780;  // DefaultPelsPerMeter
    std::int32_t biYPelsPerMeter = 3780;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    // As BmpFileHeader::ReverseByteOrder, for the 11 info header fields.
    void ReverseByteOrder();
};

// One header field as the file holds it.
struct HeaderField {
    std::string_view name;  // the format's own name, as in bfType
    std::uint32_t offset;   // in the file
    std::uint32_t width;    // bytes: 2 or 4, little-endian
    bool isSigned;
};

inline constexpr std::size_t HeaderFieldCount = 16;

// The 16 fields of the two headers in file order; each lies right behind the one before.
inline constexpr std::array<HeaderField, HeaderFieldCount> HeaderFields = {{
    {"bfType", 0, 2, false},
    {"bfSize", 2, 4, false},
    {"bfReserved1", 6, 2, false},
    {"bfReserved2", 8, 2, false},
    {"bfOffBits", 10, 4, false},
    {"biSize", 14, 4, false},
    {"biWidth", 18, 4, true},
    {"biHeight", 22, 4, true},
    {"biPlanes", 26, 2, false},
    {"biBitCount", 28, 2, false},
    {"biCompression", 30, 4, false},
    {"biSizeImage", 34, 4, false},
    {"biXPelsPerMeter", 38, 4, true},
    {"biYPelsPerMeter", 42, 4, true},
    {"biClrUsed", 46, 4, false},
    {"biClrImportant", 50, 4, false},
}};
static_assert(HeaderFields[5].offset == FileHeaderSize && HeaderFields[5].name == "biSize",
              "the info header follows the 14-byte file header");
static_assert(HeaderFields.back().offset + HeaderFields.back().width == HeadersSize,
              "the two headers take 54 bytes");

// BITMAPCOREHEADER, the 12-byte info header of OS/2 files (biSize 12), which the reader
// refuses. Its fields are narrower than the 40-byte header's, so that layout laid over
// these bytes gives wrong values; header inspection shows them as they are.
inline constexpr std::uint32_t CoreHeaderSize = 12;
inline constexpr std::array<HeaderField, 5> CoreHeaderFields = {{
    {"bcSize", FileHeaderSize, 4, false},
    {"bcWidth", FileHeaderSize + 4, 2, false},
    {"bcHeight", FileHeaderSize + 6, 2, false},
    {"bcPlanes", FileHeaderSize + 8, 2, false},
    {"bcBitCount", FileHeaderSize + 10, 2, false},
}};
static_assert(CoreHeaderFields.back().offset + CoreHeaderFields.back().width ==
                  FileHeaderSize + CoreHeaderSize,
              "the core header's fields fill its 12 bytes");

// The mask block of 16-bit BI_BITFIELDS files: three 4-byte fields right after the first
// 40 info header bytes (behind a 40-byte header, or inside a longer one). The reader
// uses the low 16 bits of each.
inline constexpr std::array<HeaderField, 3> MaskFields = {{
    {"red mask", HeadersSize, 4, false},
    {"green mask", HeadersSize + 4, 4, false},
    {"blue mask", HeadersSize + 8, 4, false},
}};
static_assert(MaskFields.back().offset + MaskFields.back().width == HeadersSize + MaskBlockSize,
              "the mask block takes 12 bytes after the headers");

// A field's value from its bytes in a file, and back: little-endian whatever the host.
constexpr std::uint16_t LoadLittleEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr std::uint32_t LoadLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

constexpr void StoreLittleEndian16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void StoreLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// Bytes of one stored row: width × depth bits rounded up to whole bytes, then to a
// multiple of 4. Computed in 64 bits so no width or depth can overflow it.
constexpr std::uint64_t PaddedRowSize(std::int64_t width, std::int64_t depth) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth);
    return ((bits + 31) / 32) * 4;
}

}  // namespace vantrel
