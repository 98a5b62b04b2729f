// The BMP pixel codec: what stored pixel bytes mean. It decodes stored pixels to image
// pixels and encodes image pixels to stored bytes (the nearest palette colour inside),
// and maps one file's stored rows straight to the bytes that loading and saving them
// would write. Load, Save, the image's row members and the corner job all go through
// it; it reads and writes no file. Every run of pixels it handles starts on a byte
// boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bmp/layout.h"
#include "image/nearest_colour.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

// White with alpha 0: what Resize fills a grid with, what an index that the palette does
// not hold reads as, and what a row that the file does not hold loads as.
inline constexpr PixelBGRA BlankPixel{255, 255, 255, 0};

// The three channel masks of a 16-bit file; the 5-5-5 ones unless the file says others.
struct Masks16 {
    std::uint16_t red = RedMask555;
    std::uint16_t green = GreenMask555;
    std::uint16_t blue = BlueMask555;
};

// A 16-bit value's pixel under masks: each channel keeps the five bits from its mask's
// highest set bit down (a narrower mask fills the high bits), times 8; alpha 0.
PixelBGRA Decode16(const Masks16& masks, std::uint16_t value);

// Colours by stored index, 256 entries whatever the depth.
using IndexColours = std::array<PixelBGRA, 256>;

// The first count entries of palette by index; every later index reads as BlankPixel.
IndexColours ColoursOf(const PixelBGRA* palette, std::size_t count);

// What stored pixels mean: the colours of the indices at 1, 4 and 8 bits, the masks at 16.
struct PixelMeaning {
    PixelMeaning(std::int32_t depth, const IndexColours& colours, const Masks16& masks = {});

    std::int32_t depth;
    IndexColours colours;
    // 24 bits: alpha 0, as Load gives it, or each pixel's alpha left as it was.
    bool keepAlpha24 = false;
    // 16 bits: a value's pixel is the bitwise OR of what its low byte and its high byte
    // give alone (masking, shifting and the factor 8 treat every bit on its own, and the
    // two bytes' bits never meet in one channel), so two tables stand for the arithmetic.
    IndexColours lowByte{};
    IndexColours highByte{};
};

// count pixels from the stored bytes into out.
void DecodePixels(const PixelMeaning& meaning, const std::uint8_t* bytes, std::size_t count,
                  PixelBGRA* out);

// Whether DecodeInPlace takes depth: 24 and 32 bits, whose stored rows, padding included,
// fit in the memory of their pixels.
bool DecodesInPlace(std::int32_t depth);

// The stored bytes of count pixels that lie at the start of row's own memory, decoded
// into row as DecodePixels decodes them (at 24 bits, alpha 0): Load reads a stored row
// straight into its row of the grid and widens it there, without a buffer between.
void DecodeInPlace(std::int32_t depth, PixelBGRA* row, std::size_t count);

// The 24-bit conversions by the plain loops whatever the processor: what DecodePixels
// (alpha 0), DecodeInPlace and EncodePixels use where they have no vector path, and the
// reference that the vector paths are tested against.
void Widen24Plain(const std::uint8_t* bytes, std::size_t count, PixelBGRA* out);
void Widen24InPlacePlain(PixelBGRA* row, std::size_t count);
void Narrow24Plain(const PixelBGRA* pixels, std::size_t count, std::uint8_t* out);

// count pixels into stored bytes at depth: 5-6-5 at 16 bits, alpha only at 32, and at 1,
// 4 and 8 bits the index that nearest (PaletteSearch or NearestColourLookup) gives. Bits
// of a last, partly filled byte that carry no pixel are 0.
template <typename Nearest>
void EncodePixels(std::int32_t depth, Nearest& nearest, const PixelBGRA* pixels, std::size_t count,
                  std::uint8_t* out);

// Bytes that count pixels of depth take, the last one rounded up; 64 bits, so that no
// width overflows it on a 32-bit host.
constexpr std::uint64_t PixelBytes(std::uint64_t count, std::int32_t depth) {
    return (count * static_cast<std::uint64_t>(depth) + 7) / 8;
}

// The bits of the last of those bytes that hold no pixel (0 when the pixels fill it),
// which the writer leaves 0.
constexpr std::uint8_t UnusedBitsOfLastByte(std::uint64_t count, std::int32_t depth) {
    const auto usedBits = static_cast<unsigned>((count * static_cast<std::uint64_t>(depth)) % 8);
    return static_cast<std::uint8_t>(usedBits == 0 ? 0u : 0xFFu >> usedBits);
}

// A colour's stored form in one file, for painting stored rows.
struct StoredColour {
    std::array<std::uint8_t, 4> bytes{};  // the pixel's bytes; at 1 and 4 bits its index
};

// One file's stored rows, mapped without going through pixels to the bytes that Load and
// then Save would write for them. Built once per file from the codec's own decoding and
// encoding: each stored byte (each 16-bit value) is decoded and encoded again.
class StoredRowMap {
  public:
    // palette: the file's colour table as loaded (2^depth entries at 1, 4 and 8 bits).
    StoredRowMap(std::int32_t depth, const std::vector<PixelBGRA>& palette, const Masks16& masks);
    StoredRowMap(const StoredRowMap&) = delete;
    StoredRowMap& operator=(const StoredRowMap&) = delete;

    // Rewrites the stored bytes of count pixels in place.
    void Rewrite(std::uint8_t* bytes, std::size_t count) const;
    // The stored bytes of count pixels that the file does not hold (BlankPixel).
    void FillBlank(std::uint8_t* bytes, std::size_t count) const;

    // The form that pixels take once their blue, green and red are colour's (alpha kept,
    // where the depth stores it) and they are saved.
    StoredColour Stored(PixelBGRA colour);
    // Sets stored pixels from to to - 1, counted from the run's first pixel, to colour.
    void Paint(std::uint8_t* bytes, std::size_t from, std::size_t to,
               const StoredColour& colour) const;

    // Whether Rewrite leaves every byte as it is.
    bool Identity() const { return identity_; }

  private:
    // EncodePixels with the lookup of an indexed picture's palette.
    void Encode(const PixelBGRA* pixels, std::size_t count, std::uint8_t* out);
    void ClearUnusedBits(std::uint8_t* bytes, std::size_t count) const;
    void MoveBits(std::uint8_t* bytes, std::size_t size) const;

    std::int32_t depth_;
    std::vector<PixelBGRA> palette_;
    PixelMeaning meaning_;
    std::unique_ptr<NearestColourLookup> lookup_;  // only an indexed picture needs one
    bool identity_ = false;                        // every stored value is written back as it was
    // 16 bits: every value is written back as its bits in keep16_ plus its bits in up16_
    // moved one bit higher, all others dropped: from 5-6-5 masks the lowest green bit is
    // dropped; from 5-5-5 ones red and green move up. Words of four values then take a
    // few instructions instead of four lookups.
    bool movesBits_ = false;
    std::uint16_t keep16_ = 0;
    std::uint16_t up16_ = 0;
    // 1, 4 and 8 bits: where every byte comes back as itself ANDed with what 0xFF comes
    // back as (at 1 bit always; where index 2k + 1 comes back as 2k), words of eight bytes
    // take one AND instead of eight lookups.
    bool masksBits_ = false;
    std::array<std::uint8_t, 256> byteMap_{};  // 1, 4 and 8 bits: stored byte -> byte
    std::vector<std::uint16_t> map16_;         // 16 bits: stored value -> value
    std::array<std::uint8_t, 96> blank_{};     // 24 blank pixels, whole bytes at any depth
};

}  // namespace vantrel
