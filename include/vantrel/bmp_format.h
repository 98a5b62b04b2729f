// The two BMP header records and their defaults. The library reads and writes every field
// on its own, as little-endian bytes, on every host; the records' in-memory layout never
// reaches a file.
#pragma once

#include <cstdint>

namespace vantrel {

// BITMAPFILEHEADER. Fields that construction leaves open in the format start at 0 here,
// so a field that a short file never supplied reads as 0.
struct BmpFileHeader {
    std::uint16_t bfType = 19778;  // the bytes 'B', 'M'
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
    std::uint32_t biCompression = 0;  // BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 3780;  // DefaultPelsPerMeter
    std::int32_t biYPelsPerMeter = 3780;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;

    // As BmpFileHeader::ReverseByteOrder, for the 11 info header fields.
    void ReverseByteOrder();
};

}  // namespace vantrel
