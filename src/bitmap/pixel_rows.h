// Stored pixel bytes <-> image pixels, for a run of consecutive pixels of one row that
// starts on a byte boundary. Load and Save go through these; the reader and the writer
// move the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"
#include "nearest_colour.h"

namespace vantrel {

// The three channel masks of a 16-bit file; the 5-5-5 ones unless the file says others.
struct Masks16 {
    std::uint16_t red = RedMask555;
    std::uint16_t green = GreenMask555;
    std::uint16_t blue = BlueMask555;
};

// A 16-bit value's pixel under masks: each channel keeps the five bits from its mask's
// highest set bit down (a narrower mask fills the high bits), times 8; alpha 0.
PixelBGRA Decode16(const Masks16& masks, std::uint16_t value);

// 5-6-5: the top five bits of red and blue, the top six of green; alpha is dropped.
constexpr std::uint16_t Pack565(PixelBGRA pixel) {
    return static_cast<std::uint16_t>(((pixel.red >> 3) << 11) | ((pixel.green >> 2) << 5) |
                                      (pixel.blue >> 3));
}

// Colours by stored index, 256 entries whatever the depth: an index the palette does not
// hold reads as white with alpha 0, as PaletteEntry answers.
using IndexColours = std::array<PixelBGRA, 256>;

// What a loaded picture's stored pixels mean: the palette at 1, 4 and 8 bits, the masks
// at 16.
struct PixelMeaning {
    PixelMeaning(std::int32_t depth, const IndexColours& colours, const Masks16& masks);

    std::int32_t depth;
    IndexColours colours;
    // 16 bits: a value's pixel is the bitwise OR of what its low byte and its high byte
    // give alone (masking, shifting and the factor 8 treat every bit on its own, and the
    // two bytes' bits never meet in one channel), so two tables stand for the arithmetic.
    IndexColours lowByte{};
    IndexColours highByte{};
};

// count pixels from the stored bytes into out. Loaded 24-bit pixels have alpha 0.
void DecodePixels(const PixelMeaning& meaning, const std::uint8_t* bytes, std::size_t count,
                  PixelBGRA* out);

// count pixels into stored bytes at depth; indices at 1, 4 and 8 bits from lookup. Bits
// of a last, partly filled byte that carry no pixel are 0.
void EncodePixels(std::int32_t depth, NearestColourLookup& lookup, const PixelBGRA* pixels,
                  std::size_t count, std::uint8_t* out);

// Bytes that count pixels of depth take, the last one rounded up; 64 bits, so that no
// width overflows it on a 32-bit host.
constexpr std::uint64_t PixelBytes(std::uint64_t count, std::int32_t depth) {
    return (count * static_cast<std::uint64_t>(depth) + 7) / 8;
}

}  // namespace vantrel
