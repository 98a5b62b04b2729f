/*
 * Turns a BmpBuilder into the bytes of a BMP file and writes them out. Bytes lays the pieces end
 * to end in file order. It derives bfOffBits and bfSize from their sizes unless fixedOffBits or
 * fixedSize override them, and applies cutAt last. Row and Colour append to rows and colourTable
 * and return the builder, so set-up calls chain.
 */
#include "bmp_builder.h"

#include <algorithm>

#include "bmp/header_fields.h"
#include "file_bytes.h"

namespace vantrel {

void PrintTo(LoadOutcome outcome, std::ostream* out) {
    *out << '"' << DescribeLoadOutcome(outcome) << '"';
}

// Byte by byte: GCC 12 for 32-bit ARM mistakes a range insert into a grown vector for
// an overflow (-Wstringop-overflow).
void AppendLittleEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    std::uint8_t field[2];
    StoreLittleEndian16(field, value);
    for (const std::uint8_t byte : field)
        bytes.push_back(byte);
}

void AppendLittleEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    std::uint8_t field[4];
    StoreLittleEndian32(field, value);
    for (const std::uint8_t byte : field)
        bytes.push_back(byte);
}

BmpBuilder::BmpBuilder(std::int32_t width, std::int32_t height, std::uint16_t depth) {
    info.biSize = InfoHeaderSize;
    info.biWidth = width;
    info.biHeight = height;
    info.biBitCount = depth;
}

// Pads with zeros to the next multiple of 4: 3 bytes become 4, 5 become 8, and an empty row stays
// empty.
BmpBuilder& BmpBuilder::Row(std::vector<std::uint8_t> bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    rows.insert(rows.end(), bytes.begin(), bytes.end());
    return *this;
}

BmpBuilder& BmpBuilder::Colour(std::uint8_t blue, std::uint8_t green, std::uint8_t red,
                               std::uint8_t reserved) {
    colourTable.push_back(PixelBGRA{blue, green, red, reserved});
    return *this;
}

std::vector<std::uint8_t> BmpBuilder::Bytes() const {
    const std::size_t maskBytes = 4 * masks.size();
    // Fill is whatever biSize claims beyond the fixed info fields and the masks. For example,
    // biSize 108 with 3 masks gives 108 − 40 − 12 = 56 bytes; a biSize at or below that gives
    // none.
    const std::size_t fill = fixedFillSize.value_or(
        info.biSize > InfoHeaderSize + maskBytes ? info.biSize - InfoHeaderSize - maskBytes : 0);
    const std::size_t offBits =
        HeadersSize + maskBytes + fill + ColourTableEntrySize * colourTable.size() + gap.size();

    BmpFileHeader fileHeader = file;
    // bfSize is computed before cutAt truncates, so a cut file still claims its full length.
    fileHeader.bfSize = fixedSize.value_or(static_cast<std::uint32_t>(offBits + rows.size()));
    fileHeader.bfOffBits = fixedOffBits.value_or(static_cast<std::uint32_t>(offBits));
    std::vector<std::uint8_t> out;
    ForEachHeaderField(fileHeader, info, [&out](const HeaderField& field, auto value) {
        if (field.width == 2) {
            AppendLittleEndian16(out, static_cast<std::uint16_t>(value));
        } else {
            AppendLittleEndian32(out, static_cast<std::uint32_t>(value));
        }
    });
    for (std::uint32_t mask : masks)
        AppendLittleEndian32(out, mask);
    out.insert(out.end(), fill, headerFill);
    for (const PixelBGRA& entry : colourTable)
        out.insert(out.end(), {entry.blue, entry.green, entry.red, entry.alpha});
    out.insert(out.end(), gap.begin(), gap.end());
    out.insert(out.end(), rows.begin(), rows.end());
    // A cut beyond the end leaves the file whole.
    if (cutAt) out.resize(std::min(*cutAt, out.size()));
    return out;
}

void BmpBuilder::WriteTo(const std::string& path) const {
    WriteFileBytes(path, Bytes());
}

}  // namespace vantrel
