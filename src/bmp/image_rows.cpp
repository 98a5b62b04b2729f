// The image's row members: one stored row in or out at a time, through the codec.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp/pixel_codec.h"
#include "image/nearest_colour.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

namespace {

// A row inside the image, and a buffer that holds the bytes its pixels take at depth.
bool FitsRow(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t length,
             std::int32_t y) {
    return y >= 0 && y < height && length >= 0 &&
           PixelBytes(static_cast<std::uint64_t>(width), depth) <=
               static_cast<std::uint64_t>(length);
}

bool DecodeRowAt(BitmapImage& image, std::int32_t depth, const std::uint8_t* row,
                 std::int32_t length, std::int32_t y) {
    if (!FitsRow(image.Width(), image.Height(), depth, length, y)) return false;
    // Colours as PaletteEntry answers them: white with alpha 0 for an index the palette
    // does not hold.
    IndexColours colours;
    for (std::size_t index = 0; index < colours.size(); ++index)
        colours[index] = image.PaletteEntry(static_cast<std::int32_t>(index));
    PixelMeaning meaning(depth, colours);
    meaning.keepAlpha24 = true;
    DecodePixels(meaning, row, static_cast<std::size_t>(image.Width()), image.Row(y));
    return true;
}

bool EncodeRowAt(const BitmapImage& image, std::int32_t depth, std::uint8_t* row,
                 std::int32_t length, std::int32_t y) {
    if (!FitsRow(image.Width(), image.Height(), depth, length, y)) return false;
    // The entries that NearestPaletteIndex searches.
    std::vector<PixelBGRA> entries;
    if (image.HasPalette()) {
        for (std::int32_t index = 0; index < image.PaletteSize(); ++index)
            entries.push_back(image.PaletteEntry(index));
    }
    PaletteSearch search{entries.data(), entries.size()};
    EncodePixels(depth, search, image.Row(y), static_cast<std::size_t>(image.Width()), row);
    return true;
}

}  // namespace

std::uint8_t BitmapImage::NearestPaletteIndex(const PixelBGRA& pixel) const {
    // Without a palette every entry reads as the same white, so entry 0 wins; there is
    // no point in walking 2^24 identical entries of a direct-colour depth.
    const std::size_t count = std::min(palette.size(), static_cast<std::size_t>(PaletteSize()));
    return PaletteSearch{palette.data(), count}.Nearest(pixel);
}

bool BitmapImage::DecodeRow1(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    return DecodeRowAt(*this, 1, row, length, y);
}
bool BitmapImage::DecodeRow4(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    return DecodeRowAt(*this, 4, row, length, y);
}
bool BitmapImage::DecodeRow8(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    return DecodeRowAt(*this, 8, row, length, y);
}
bool BitmapImage::DecodeRow24(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    return DecodeRowAt(*this, 24, row, length, y);
}
bool BitmapImage::DecodeRow32(const std::uint8_t* row, std::int32_t length, std::int32_t y) {
    return DecodeRowAt(*this, 32, row, length, y);
}

bool BitmapImage::EncodeRow1(std::uint8_t* row, std::int32_t length, std::int32_t y) const {
    return EncodeRowAt(*this, 1, row, length, y);
}
bool BitmapImage::EncodeRow4(std::uint8_t* row, std::int32_t length, std::int32_t y) const {
    return EncodeRowAt(*this, 4, row, length, y);
}
bool BitmapImage::EncodeRow8(std::uint8_t* row, std::int32_t length, std::int32_t y) const {
    return EncodeRowAt(*this, 8, row, length, y);
}
bool BitmapImage::EncodeRow24(std::uint8_t* row, std::int32_t length, std::int32_t y) const {
    return EncodeRowAt(*this, 24, row, length, y);
}
bool BitmapImage::EncodeRow32(std::uint8_t* row, std::int32_t length, std::int32_t y) const {
    return EncodeRowAt(*this, 32, row, length, y);
}

}  // namespace vantrel
