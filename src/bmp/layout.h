// Where each header field lies in a BMP file, and the layout constants that the reader,
// the writer, the inspection and the tests share. The records themselves are public
// (vantrel/bmp_format.h); this is not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/little_endian.h"
#include "vantrel/bmp_format.h"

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

// Bytes of one stored row: width × depth bits rounded up to whole bytes, then to a
// multiple of 4. Computed in 64 bits so no width or depth can overflow it.
constexpr std::uint64_t PaddedRowSize(std::int64_t width, std::int64_t depth) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(depth);
    return ((bits + 31) / 32) * 4;
}

}  // namespace vantrel
