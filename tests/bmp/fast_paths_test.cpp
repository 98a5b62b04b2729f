// The fast paths of the codec, Load and Save (the per-palette nearest-colour lookup, the
// 16-bit byte tables, the map of a file's stored rows, rows read and written several at
// a time) against straightforward references: the nearest colour by linear search,
// stored pixels decoded and encoded one by one, Load against the reference reader
// (support/reference_reader.h), Save as one row after another through the public row
// encoders. Many random pictures, palettes and cut-short files; every result must match
// to the byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bmp/layout.h"
#include "bmp/load_save.h"
#include "bmp/pixel_codec.h"
#include "bmp/row_reader.h"
#include "files/file_stream.h"
#include "image/nearest_colour.h"
#include "support/bmp_builder.h"
#include "support/file_bytes.h"
#include "support/output_mapping.h"
#include "support/reference_reader.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

constexpr PixelBGRA kWhite0{255, 255, 255, 0};

class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint8_t Byte() { return static_cast<std::uint8_t>(engine_() & 0xFFu); }
    // 0 to bound - 1.
    std::uint32_t Below(std::uint32_t bound) {
        return static_cast<std::uint32_t>(engine_() % bound);
    }
    PixelBGRA Colour() { return PixelBGRA{Byte(), Byte(), Byte(), Byte()}; }

  private:
    std::mt19937 engine_;
};

std::uint8_t Nudge(std::uint8_t value, int by) {
    return static_cast<std::uint8_t>(std::clamp(value + by, 0, 255));
}

// Palettes that make the search work: random, heavy with duplicates (ties between equal
// entries), on the cells' grid (ties on cell borders), a handful of colours, all one.
enum class PaletteKind { Standard, Random, Duplicates, Grid, Few, Single };

void FillPalette(BitmapImage& image, PaletteKind kind, Random& random) {
    const std::int32_t size = image.PaletteSize();
    std::vector<PixelBGRA> few;
    for (int i = 0; i < 3; ++i)
        few.push_back(random.Colour());
    for (std::int32_t i = 0; i < size; ++i) {
        PixelBGRA colour = image.PaletteEntry(i);
        switch (kind) {
            case PaletteKind::Standard:
                break;
            case PaletteKind::Random:
                colour = random.Colour();
                break;
            case PaletteKind::Duplicates:
                colour = i > 0 && random.Below(2) == 0
                             ? image.PaletteEntry(static_cast<std::int32_t>(
                                   random.Below(static_cast<std::uint32_t>(i))))
                             : random.Colour();
                colour.alpha = random.Byte();  // alpha takes no part in the distance
                break;
            case PaletteKind::Grid:
                colour = PixelBGRA{static_cast<std::uint8_t>(32 * random.Below(8)),
                                   static_cast<std::uint8_t>(32 * random.Below(8)),
                                   static_cast<std::uint8_t>(32 * random.Below(8) + 16), 0};
                break;
            case PaletteKind::Few:
                colour = few[random.Below(3)];
                break;
            case PaletteKind::Single:
                colour = PixelBGRA{90, 10, 200, 7};
                break;
        }
        image.SetPaletteEntry(i, colour);
    }
}

// The palette's entries; none for a depth without a palette.
std::vector<PixelBGRA> PaletteOf(const BitmapImage& image) {
    std::vector<PixelBGRA> entries;
    if (!image.HasPalette()) return entries;
    for (std::int32_t i = 0; i < image.PaletteSize(); ++i)
        entries.push_back(image.PaletteEntry(i));
    return entries;
}

// Pixels on the paths of the lookup: palette colours, colours just beside them, points
// halfway between two entries (ties), repeats of the last pixel, and any colour.
PixelBGRA SomePixel(const std::vector<PixelBGRA>& palette, const PixelBGRA& last, Random& random) {
    const auto pick = [&] {
        return palette[random.Below(static_cast<std::uint32_t>(palette.size()))];
    };
    switch (random.Below(6)) {
        case 0: {
            PixelBGRA pixel = pick();
            pixel.alpha = random.Byte();
            return pixel;
        }
        case 1: {
            const PixelBGRA near = pick();
            const auto by = [&] { return static_cast<int>(random.Below(7)) - 3; };
            return PixelBGRA{Nudge(near.blue, by()), Nudge(near.green, by()), Nudge(near.red, by()),
                             random.Byte()};
        }
        case 2: {
            const PixelBGRA a = pick();
            const PixelBGRA b = pick();
            return PixelBGRA{static_cast<std::uint8_t>((a.blue + b.blue) / 2),
                             static_cast<std::uint8_t>((a.green + b.green) / 2),
                             static_cast<std::uint8_t>((a.red + b.red) / 2), 0};
        }
        case 3:
            return last;
        default:
            return random.Colour();
    }
}

TEST(NearestColourLookup, PicksTheLinearSearchsIndexForAnyPalette) {
    Random random(20240611);
    const PaletteKind kinds[] = {PaletteKind::Standard,   PaletteKind::Random,
                                 PaletteKind::Duplicates, PaletteKind::Grid,
                                 PaletteKind::Few,        PaletteKind::Single};
    for (const std::int32_t depth : {1, 4, 8}) {
        for (const PaletteKind kind : kinds) {
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(testing::Message() << depth << " bits, palette kind "
                                                << static_cast<int>(kind) << ", trial " << trial);
                BitmapImage image;
                ASSERT_TRUE(image.ChangeBitDepth(depth));
                FillPalette(image, kind, random);
                const std::vector<PixelBGRA> palette = PaletteOf(image);
                NearestColourLookup lookup(palette.data(), palette.size());
                PixelBGRA pixel = palette[0];
                for (int i = 0; i < 3000; ++i) {
                    pixel = SomePixel(palette, pixel, random);
                    ASSERT_EQ(lookup.Nearest(pixel), image.NearestPaletteIndex(pixel))
                        << "pixel " << int{pixel.blue} << ", " << int{pixel.green} << ", "
                        << int{pixel.red};
                }
            }
        }
    }
}

// Every cell of the colour cube, its corners and inner points, against the standard
// palettes the writer falls back on.
TEST(NearestColourLookup, CoversTheWholeColourCubeForTheStandardPalettes) {
    for (const std::int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(depth));
        const std::vector<PixelBGRA> palette = PaletteOf(image);
        NearestColourLookup lookup(palette.data(), palette.size());
        const int values[] = {0,   1,   15,  16,  31,  32,  33,  63,  64,  95,  96,  127,
                              128, 129, 159, 160, 191, 192, 200, 223, 224, 240, 254, 255};
        for (const int b : values) {
            for (const int g : values) {
                for (const int r : values) {
                    const PixelBGRA pixel{static_cast<std::uint8_t>(b),
                                          static_cast<std::uint8_t>(g),
                                          static_cast<std::uint8_t>(r), 0};
                    ASSERT_EQ(lookup.Nearest(pixel), image.NearestPaletteIndex(pixel))
                        << b << ", " << g << ", " << r;
                }
            }
        }
    }
}

TEST(NearestColourLookup, AnEmptyPaletteGivesIndexZero) {
    NearestColourLookup lookup(nullptr, 0);
    EXPECT_EQ(lookup.Nearest(PixelBGRA{1, 2, 3, 4}), 0);
    EXPECT_EQ(lookup.Nearest(PixelBGRA{255, 255, 255, 0}), 0);
}

// The 16-bit decoding by two byte tables against the arithmetic, for every value.
TEST(PixelCodec, SixteenBitTablesDecodeAsTheMasksSay) {
    const Masks16 masks[] = {{},
                             {0xF800, 0x07E0, 0x001F},
                             {0x00E0, 0x000F, 0x7000},
                             {0x0FF0, 0xFFFF, 0x0180},
                             {0, 0x8000, 1}};
    for (const Masks16& mask : masks) {
        const PixelMeaning meaning(16, ColoursOf(nullptr, 0), mask);
        for (std::uint32_t value = 0; value < 65536; ++value) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                           static_cast<std::uint8_t>(value >> 8)};
            PixelBGRA decoded;
            DecodePixels(meaning, bytes, 1, &decoded);
            ASSERT_EQ(decoded, Decode16(mask, static_cast<std::uint16_t>(value)))
                << "value " << value << ", masks " << mask.red << " " << mask.green << " "
                << mask.blue;
        }
    }
}

// The map of one file's stored rows (its byte tables, the identity and bit-moving
// shortcuts, the blank fill and the painting) against the straightforward way: decode
// the stored pixels, change them as pixels, encode them again with the linear search.
TEST(PixelCodec, StoredRowMapWritesWhatDecodingAndEncodingWrite) {
    Random random(9001);
    const PaletteKind kinds[] = {PaletteKind::Standard, PaletteKind::Random,
                                 PaletteKind::Duplicates, PaletteKind::Few};
    const Masks16 masks[] = {{}, {0xF800, 0x07E0, 0x001F}, {0x00E0, 0x000F, 0x7000}};
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (std::size_t variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(testing::Message() << depth << " bits, variant " << variant);
            BitmapImage image;
            ASSERT_TRUE(image.ChangeBitDepth(depth));
            if (image.HasPalette()) FillPalette(image, kinds[variant], random);
            const std::vector<PixelBGRA> palette = PaletteOf(image);
            const Masks16 mask = masks[variant % 3];
            StoredRowMap map(depth, palette, mask);
            const PixelMeaning meaning(depth, ColoursOf(palette.data(), palette.size()), mask);
            PaletteSearch search{palette.data(), palette.size()};
            const StoredColour black = map.Stored(PixelBGRA{0, 0, 0, 0});

            for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{24},
                                            std::size_t{37}, std::size_t{1001}}) {
                const auto size = static_cast<std::size_t>(PixelBytes(count, depth));
                std::vector<std::uint8_t> stored(size);
                for (std::uint8_t& byte : stored)
                    byte = random.Byte();
                const std::size_t from = random.Below(static_cast<std::uint32_t>(count));
                const std::size_t to =
                    from + random.Below(static_cast<std::uint32_t>(count - from)) + 1;

                std::vector<PixelBGRA> pixels(count);
                DecodePixels(meaning, stored.data(), count, pixels.data());
                std::vector<std::uint8_t> expected(size);
                EncodePixels(depth, search, pixels.data(), count, expected.data());
                std::vector<std::uint8_t> mapped = stored;
                map.Rewrite(mapped.data(), count);
                ASSERT_EQ(mapped, expected) << count << " pixels";

                for (std::size_t x = from; x < to; ++x)
                    pixels[x].blue = pixels[x].green = pixels[x].red = 0;
                EncodePixels(depth, search, pixels.data(), count, expected.data());
                map.Paint(mapped.data(), from, to, black);
                ASSERT_EQ(mapped, expected) << count << " pixels painted " << from << " to " << to;

                const std::vector<PixelBGRA> blank(count, BlankPixel);
                EncodePixels(depth, search, blank.data(), count, expected.data());
                map.FillBlank(mapped.data(), count);
                ASSERT_EQ(mapped, expected) << count << " blank pixels";
            }
        }
    }
}

// Row lengths around the vector paths' blocks of four pixels (16 bytes): none, fewer
// than a block needs, every remainder after one to eight whole blocks, and long rows.
constexpr std::size_t kRowLengths[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,  25,
                                       26, 27, 28, 29, 30, 31, 32, 33, 64, 65, 66, 1003};

// Stored bytes and pixels at every offset from a 16-byte boundary (pixels lie on
// 4-byte ones), with guard bytes around them: a conversion must change what it
// converts and nothing beside it.
constexpr std::size_t kGuard = 32;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr PixelBGRA kGuardPixel{0xA5, 0x5A, 0xC3, 0x3C};

// The 24- and 32-bit conversions (the vector ones where the processor has them, and the
// plain ones) against pixels taken one by one.
TEST(FastPaths, TwentyFourAndThirtyTwoBitRowsConvertAsPixelByPixel) {
    Random random(2468);
    for (const std::size_t count : kRowLengths) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            SCOPED_TRACE(testing::Message() << count << " pixels, offset " << offset);
            const std::size_t pixelOffset = offset % 4;
            std::vector<std::uint8_t> stored(kGuard + offset + 4 * count + kGuard);
            for (std::uint8_t& byte : stored)
                byte = random.Byte();
            const std::uint8_t* bytes = stored.data() + kGuard + offset;
            std::vector<PixelBGRA> pixels(count);
            for (PixelBGRA& pixel : pixels)
                pixel = random.Colour();

            const auto expectDecoded = [&](std::int32_t depth, const std::vector<PixelBGRA>& out,
                                           const char* path) {
                const std::size_t size = static_cast<std::size_t>(depth) / 8;
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* p = bytes + size * x;
                    const PixelBGRA expected{p[0], p[1], p[2],
                                             depth == 32 ? p[3] : std::uint8_t{0}};
                    ASSERT_EQ(out[pixelOffset + x], expected) << path << ", pixel " << x;
                }
                for (std::size_t x = 0; x < pixelOffset; ++x)
                    ASSERT_EQ(out[x], kGuardPixel) << path << " wrote before its pixels";
                for (std::size_t x = pixelOffset + count; x < out.size(); ++x)
                    ASSERT_EQ(out[x], kGuardPixel) << path << " wrote past its pixels";
            };
            const auto guarded = [&] {
                return std::vector<PixelBGRA>(pixelOffset + count + kGuard / 4, kGuardPixel);
            };
            for (const std::int32_t depth : {24, 32}) {
                const PixelMeaning meaning(depth, ColoursOf(nullptr, 0));
                std::vector<PixelBGRA> out = guarded();
                DecodePixels(meaning, bytes, count, out.data() + pixelOffset);
                expectDecoded(depth, out, depth == 24 ? "DecodePixels 24" : "DecodePixels 32");

                // In place: the stored bytes at the start of the row's own memory, the
                // rest of it holding anything.
                out = guarded();
                const auto size = static_cast<std::size_t>(depth) / 8;
                if (count > 0) std::memcpy(out.data() + pixelOffset, bytes, size * count);
                DecodeInPlace(depth, out.data() + pixelOffset, count);
                expectDecoded(depth, out, depth == 24 ? "DecodeInPlace 24" : "DecodeInPlace 32");
            }
            std::vector<PixelBGRA> out = guarded();
            Widen24Plain(bytes, count, out.data() + pixelOffset);
            expectDecoded(24, out, "Widen24Plain");
            out = guarded();
            if (count > 0) std::memcpy(out.data() + pixelOffset, bytes, 3 * count);
            Widen24InPlacePlain(out.data() + pixelOffset, count);
            expectDecoded(24, out, "Widen24InPlacePlain");

            // Encoding: blue, green, red and at 32 bits alpha; nothing past the last byte.
            PaletteSearch none{nullptr, 0};
            for (const std::int32_t depth : {24, 32, 0}) {
                const std::size_t size = depth == 32 ? 4 : 3;
                std::vector<std::uint8_t> encoded(kGuard + offset + size * count + kGuard,
                                                  kGuardByte);
                std::uint8_t* at = encoded.data() + kGuard + offset;
                if (depth == 0) {
                    Narrow24Plain(pixels.data(), count, at);
                } else {
                    EncodePixels(depth, none, pixels.data(), count, at);
                }
                std::vector<std::uint8_t> expected(encoded.size(), kGuardByte);
                for (std::size_t x = 0; x < count; ++x) {
                    std::uint8_t* p = expected.data() + kGuard + offset + size * x;
                    p[0] = pixels[x].blue;
                    p[1] = pixels[x].green;
                    p[2] = pixels[x].red;
                    if (size == 4) p[3] = pixels[x].alpha;
                }
                ASSERT_EQ(encoded, expected)
                    << (depth == 0 ? "Narrow24Plain" : "EncodePixels ") << depth;
            }
        }
    }
}

// The stored-row map's table and word paths (bytes eight at a time, 16-bit values four
// at a time through the table or by moving bits) at every length and offset from a word
// boundary, against each stored value decoded and encoded on its own; no byte beside the
// run may change. The 16-bit words are taken apart in the host's byte order, which the
// big-endian cross build runs too.
TEST(FastPaths, StoredRowMapRewritesAtEveryLengthAndOffset) {
    // Palettes in equal pairs, each odd index written back as the even one below (a byte
    // ANDed with a mask); or with entries that repeat earlier ones at random, which takes
    // the byte table.
    enum class Repeats { Pairs, Random };
    struct MapCase {
        std::int32_t depth;
        Masks16 masks;
        Repeats repeats;
        const char* what;
    };
    const MapCase cases[] = {
        {1, {}, Repeats::Pairs, "1 bit, a mask"},
        {4, {}, Repeats::Pairs, "4 bits, a mask"},
        {4, {}, Repeats::Random, "4 bits, byte table"},
        {8, {}, Repeats::Pairs, "8 bits, a mask"},
        {8, {}, Repeats::Random, "8 bits, byte table"},
        {16, {}, Repeats::Pairs, "16 bits 5-5-5, red and green moved up"},
        {16,
         {0xF800, 0x07E0, 0x001F},
         Repeats::Pairs,
         "16 bits 5-6-5, the lowest green bit dropped"},
        {16, {0x0FF0, 0xFFFF, 0x0180}, Repeats::Pairs, "16 bits, straddling masks, 64 K table"},
        {16, {0x00E0, 0x000F, 0x7000}, Repeats::Pairs, "16 bits, narrow masks, 64 K table"},
    };
    Random random(1357);
    for (const MapCase& test : cases) {
        SCOPED_TRACE(test.what);
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(test.depth));
        for (std::int32_t i = 0; image.HasPalette() && i < image.PaletteSize(); ++i) {
            PixelBGRA colour = random.Colour();
            if (test.repeats == Repeats::Pairs && i % 2 == 1) colour = image.PaletteEntry(i - 1);
            if (test.repeats == Repeats::Random && i > 0 && random.Below(2) == 0) {
                colour = image.PaletteEntry(
                    static_cast<std::int32_t>(random.Below(static_cast<std::uint32_t>(i))));
            }
            image.SetPaletteEntry(i, colour);
        }
        const std::vector<PixelBGRA> palette = PaletteOf(image);
        const StoredRowMap map(test.depth, palette, test.masks);
        ASSERT_FALSE(map.Identity());
        const PixelMeaning meaning(test.depth, ColoursOf(palette.data(), palette.size()),
                                   test.masks);
        PaletteSearch search{palette.data(), palette.size()};
        const std::size_t valueBytes = test.depth == 16 ? 2 : 1;
        for (std::size_t values = 0; values <= 40; ++values) {
            for (std::size_t offset = 0; offset < 8; ++offset) {
                const std::size_t size = values * valueBytes;
                const std::size_t count = size * 8 / static_cast<std::size_t>(test.depth);
                std::vector<std::uint8_t> stored(kGuard + offset + size + kGuard);
                for (std::uint8_t& byte : stored)
                    byte = random.Byte();
                std::vector<std::uint8_t> expected = stored;
                std::uint8_t* run = expected.data() + kGuard + offset;
                for (std::size_t v = 0; v < values; ++v) {
                    // One stored value at a time: a byte (several pixels) or two.
                    const std::size_t pixels =
                        valueBytes * 8 / static_cast<std::size_t>(test.depth);
                    std::vector<PixelBGRA> decoded(pixels);
                    DecodePixels(meaning, run + v * valueBytes, pixels, decoded.data());
                    EncodePixels(test.depth, search, decoded.data(), pixels, run + v * valueBytes);
                }
                map.Rewrite(stored.data() + kGuard + offset, count);
                ASSERT_EQ(stored, expected) << values << " values at offset " << offset;
            }
        }
    }
}

// Sizes around the edges of a read: one row, many rows to one read of 192 KiB, widths
// that cut the packed bytes short, and rows so long that a read holds only one or a few.
struct Size {
    std::int32_t width, height;
};
constexpr Size kSizes[] = {{1, 1},     {2, 3},     {5, 3},    {6, 7},    {7, 2},
                           {8, 12},    {9, 25},    {31, 129}, {40, 512}, {17, 520},
                           {300, 300}, {1200, 66}, {70001, 2}};

// A picture whose columns hold runs of equal pixels as well as changes at every step.
void PaintRandomly(BitmapImage& image, Random& random) {
    const std::vector<PixelBGRA> palette =
        image.HasPalette() ? PaletteOf(image) : std::vector<PixelBGRA>{random.Colour()};
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        PixelBGRA pixel = random.Colour();
        for (std::int32_t y = 0; y < image.Height(); ++y) {
            pixel = SomePixel(palette, pixel, random);
            image.PixelAt(x, y) = pixel;
        }
    }
}

// Save as one row after another: headers, table or masks, then each row through the
// public row encoders (whose indices come from NearestPaletteIndex), bottom row first.
// (The 5-6-5 bytes themselves are checked in save_test.cpp.)
std::vector<std::uint8_t> ReferenceFile(const BitmapImage& image) {
    const std::int32_t depth = image.BitDepth();
    const auto rowSize = static_cast<std::uint32_t>(PaddedRowSize(image.Width(), depth));
    BmpBuilder file(image.Width(), image.Height(), static_cast<std::uint16_t>(depth));
    file.info.biCompression = depth == 16 ? CompressionBitfields : CompressionRgb;
    file.info.biSizeImage = rowSize * static_cast<std::uint32_t>(image.Height());
    file.info.biXPelsPerMeter = image.XPelsPerMeter();
    file.info.biYPelsPerMeter = image.YPelsPerMeter();
    if (depth <= 8) {
        for (std::int32_t i = 0; i < (1 << depth); ++i)
            file.colourTable.push_back(image.PaletteEntry(i));
    } else if (depth == 16) {
        file.masks = {RedMask565, GreenMask565, BlueMask565};
    }
    using Encoder = bool (BitmapImage::*)(std::uint8_t*, std::int32_t, std::int32_t) const;
    const Encoder encoder = depth == 1    ? &BitmapImage::EncodeRow1
                            : depth == 4  ? &BitmapImage::EncodeRow4
                            : depth == 8  ? &BitmapImage::EncodeRow8
                            : depth == 24 ? &BitmapImage::EncodeRow24
                                          : &BitmapImage::EncodeRow32;
    std::vector<std::uint8_t> row(rowSize);
    for (std::int32_t y = image.Height() - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        if (depth == 16) {
            // No row member at 16 bits: the codec's encoding, one row at a time.
            PaletteSearch none{nullptr, 0};
            EncodePixels(16, none, image.Row(y), static_cast<std::size_t>(image.Width()),
                         row.data());
        } else {
            EXPECT_TRUE((image.*encoder)(row.data(), static_cast<std::int32_t>(rowSize), y));
        }
        file.rows.insert(file.rows.end(), row.begin(), row.end());
    }
    return file.Bytes();
}

void ExpectSaveAsRowByRow(std::int32_t depth, Size size, const std::string& path, Random& random) {
    SCOPED_TRACE(testing::Message() << depth << " bits, " << size.width << " x " << size.height);
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(depth));
    ASSERT_TRUE(image.Resize(size.width, size.height));
    image.SetPelsPerMeter(2835, 3001);
    if (image.HasPalette()) {
        FillPalette(image, size.width % 2 == 0 ? PaletteKind::Duplicates : PaletteKind::Random,
                    random);
    }
    PaintRandomly(image, random);
    ASSERT_TRUE(image.Save(path.c_str()));
    ASSERT_EQ(ReadFileBytes(path), ReferenceFile(image));
}

// Save through a map of its output (every output mapped where the file system can take
// it), encoding straight into it, and through the writes it falls back to.
class SaveFastPaths : public testing::TestWithParam<OutputMapping> {
  protected:
    void SetUp() override {
        if (GetParam() != OutputMapping::Never && !MapsOutputIn(dir.Root(), GetParam()))
            GTEST_SKIP() << "outputs are not mapped on the test folder's file system";
    }

    TempDir dir;
    ScopedOutputMapping chosen{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Output, SaveFastPaths,
                         testing::Values(OutputMapping::WhereSafe, OutputMapping::Never), NameOf);

TEST_P(SaveFastPaths, SaveWritesWhatRowByRowEncodingWrites) {
    const std::string path = dir.Path("saved.bmp");
    Random random(77);
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const Size size : kSizes)
            ExpectSaveAsRowByRow(depth, size, path, random);
    }
}

// Save's buffer of whole rows (about 1 MiB) filled several times over, with a short last
// fill, and rows longer than it, which go in pieces; at 32 bits, rows written from the grid
// more than a thousand at a time (and a short last write), and rows longer than a buffer.
TEST_P(SaveFastPaths, SaveWritesWhatRowByRowEncodingWritesAcrossItsBuffer) {
    const std::string path = dir.Path("saved.bmp");
    Random random(78);
    struct SaveCase {
        std::int32_t depth;
        Size size;
    };
    const SaveCase cases[] = {{16, {3000, 300}}, {24, {3000, 300}}, {32, {3000, 300}},
                              {16, {600001, 1}}, {24, {400001, 2}}, {32, {300001, 2}},
                              {32, {3, 2500}}};
    for (const SaveCase& test : cases)
        ExpectSaveAsRowByRow(test.depth, test.size, path, random);
}

// Load against the reference reading of the same bytes (support/reference_reader.h).
void ExpectReferenceImage(BitmapImage& loaded, const ReferenceImage& expected) {
    ASSERT_EQ(expected.outcome, LoadOutcome::Loaded);
    ASSERT_EQ(loaded.Width(), expected.width);
    ASSERT_EQ(loaded.Height(), expected.height);
    ASSERT_EQ(loaded.BitDepth(), expected.depth);
    EXPECT_EQ(loaded.XPelsPerMeter(), expected.xPelsPerMeter);
    EXPECT_EQ(loaded.YPelsPerMeter(), expected.yPelsPerMeter);
    EXPECT_EQ(loaded.HasPalette(), !expected.palette.empty());
    EXPECT_EQ(PaletteOf(loaded), expected.palette);
    for (std::int32_t y = 0; y < loaded.Height(); ++y) {
        for (std::int32_t x = 0; x < loaded.Width(); ++x) {
            const PixelBGRA a = loaded.PixelValue(x, y);
            const PixelBGRA b =
                expected
                    .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(expected.width) +
                            static_cast<std::size_t>(x)];
            ASSERT_TRUE(a == b) << "pixel (" << x << ", " << y << "): " << int{a.blue} << " "
                                << int{a.green} << " " << int{a.red} << " " << int{a.alpha}
                                << " instead of " << int{b.blue} << " " << int{b.green} << " "
                                << int{b.red} << " " << int{b.alpha};
        }
    }
}

// A file of random rows (padding too) at depth, with a colour table or masks as the
// depth has them, a larger header or a gap now and then.
BmpBuilder RandomFile(std::int32_t depth, Size size, Random& random) {
    BmpBuilder file(size.width, size.height, static_cast<std::uint16_t>(depth));
    file.info.biXPelsPerMeter = 1000 + static_cast<std::int32_t>(random.Below(5000));
    if (depth <= 8) {
        // A short table now and then: the rest of the entries read as white.
        const std::uint32_t entries =
            random.Below(3) == 0 ? random.Below(1u << depth) : (1u << depth);
        for (std::uint32_t i = 0; i < entries; ++i)
            file.colourTable.push_back(random.Colour());
    }
    if (depth == 16 && random.Below(2) == 0) {
        file.info.biCompression = CompressionBitfields;
        // 5-6-5, narrow masks, and masks that straddle the two bytes of a pixel.
        const std::vector<std::uint32_t> choices[] = {
            {0xF800, 0x07E0, 0x001F}, {0x00E0, 0x000F, 0x7000}, {0x0FF0, 0xFFFF, 0x0180}};
        file.masks = choices[random.Below(3)];
    }
    if (depth > 8 && random.Below(3) == 0) file.info.biSize = 108;
    if (random.Below(3) == 0) file.gap.assign(random.Below(9), 0xAB);
    const auto rowSize = static_cast<std::size_t>(PaddedRowSize(size.width, depth));
    file.rows.resize(rowSize * static_cast<std::size_t>(size.height));
    for (auto& byte : file.rows)
        byte = random.Byte();
    return file;
}

TEST(FastPaths, LoadReadsWhatTheReferenceReads) {
    TempDir dir;
    Random random(4242);
    int files = 0;
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const Size size : kSizes) {
            const BmpBuilder file = RandomFile(depth, size, random);
            const std::vector<std::uint8_t> whole = file.Bytes();
            const std::size_t rowsStart = whole.size() - file.rows.size();
            const auto rowSize = static_cast<std::size_t>(PaddedRowSize(size.width, depth));
            // Whole, without rows, in the first row, at a row's end, one byte short, and
            // anywhere at random.
            const std::size_t cuts[] = {
                whole.size(),
                rowsStart,
                rowsStart + 1 + random.Below(static_cast<std::uint32_t>(rowSize)) % rowSize,
                rowsStart + rowSize * (1 + random.Below(static_cast<std::uint32_t>(size.height))),
                whole.size() - 1,
                rowsStart + random.Below(static_cast<std::uint32_t>(file.rows.size())),
            };
            for (const std::size_t cut : cuts) {
                SCOPED_TRACE(testing::Message()
                             << depth << " bits, " << size.width << " x " << size.height
                             << ", cut at " << cut << " of " << whole.size());
                const std::vector<std::uint8_t> bytes(
                    whole.begin(),
                    whole.begin() + static_cast<std::ptrdiff_t>(std::min(cut, whole.size())));
                // A new file for each cut: cutting one file shorter again and again makes
                // some file systems (ext4) flush it each time.
                const std::string path = dir.Path("loaded" + std::to_string(files++) + ".bmp");
                WriteFileBytes(path, bytes);
                BitmapImage loaded;
                loaded.ChangeBitDepth(32);
                loaded.Resize(3, 3);
                loaded.PixelAt(0, 0) = PixelBGRA{1, 2, 3, 4};  // must not leak into the load
                ASSERT_EQ(loaded.LoadFile(path.c_str()), LoadOutcome::Loaded);
                const ReferenceImage expected =
                    ReadReference(bytes.data(), bytes.size(), MaxPixelCount);
                ExpectReferenceImage(loaded, expected);
                // The same bytes as a stream of unknown length, as standard input comes:
                // a long row found cut short only at its end.
                BmpRowReader reader;
                BitmapImage streamed;
                ASSERT_EQ(
                    LoadFromReader(streamed, reader, reader.Open(OpenFile(path.c_str(), "rb"))),
                    LoadOutcome::Loaded);
                ExpectReferenceImage(streamed, expected);
            }
        }
    }
}

// Load at 24 and 32 bits reads each stored row straight into its row of the grid and
// widens it there. Every width from 1 to 33 (at 24 bits every padding a row can have, 0
// to 3 bytes, several times over), rows starting at every offset from a 4-byte
// boundary, bottom-up and top-down, 32-bit rows with masks that move every channel, the
// file whole and cut inside a row or one byte short; read from a file and from a memory
// stream; against the reference reading. Padding bytes are random: they must not show.
TEST(FastPaths, RowsWidenedInTheGridLoadAsTheReferenceReads) {
    struct Form {
        std::int32_t depth;
        bool masked;
    };
    TempDir dir;
    const std::string path = dir.Path("in_place.bmp");
    Random random(2024);
    for (const Form form : {Form{24, false}, Form{32, false}, Form{32, true}}) {
        for (std::int32_t width = 1; width <= 33; ++width) {
            for (const std::size_t gap : {0, 1, 2, 3}) {
                for (const bool topDown : {false, true}) {
                    const std::int32_t height = 2 + width % 4;
                    BmpBuilder file(width, topDown ? -height : height,
                                    static_cast<std::uint16_t>(form.depth));
                    if (form.masked) {
                        // Red, green, blue and alpha stored the other way round.
                        file.info.biCompression = CompressionBitfields;
                        file.info.biSize = 108;
                        file.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
                    }
                    file.gap.assign(gap, 0xAB);
                    const auto rowSize = static_cast<std::size_t>(PaddedRowSize(width, form.depth));
                    file.rows.resize(rowSize * static_cast<std::size_t>(height));
                    for (std::uint8_t& byte : file.rows)
                        byte = random.Byte();
                    const std::vector<std::uint8_t> whole = file.Bytes();
                    const std::size_t rowsStart = whole.size() - file.rows.size();
                    // Whole, 1 to rowSize - 1 bytes into a middle row (a row is at
                    // least 4 bytes), and one byte short.
                    const std::size_t cuts[] = {
                        whole.size(),
                        rowsStart + rowSize * static_cast<std::size_t>(height / 2) + 1 +
                            random.Below(static_cast<std::uint32_t>(rowSize - 1)),
                        whole.size() - 1,
                    };
                    for (const std::size_t cut : cuts) {
                        SCOPED_TRACE(testing::Message()
                                     << form.depth << " bits" << (form.masked ? " masked" : "")
                                     << ", width " << width << ", gap " << gap
                                     << (topDown ? ", top-down" : ", bottom-up") << ", cut at "
                                     << cut << " of " << whole.size());
                        const std::vector<std::uint8_t> bytes(
                            whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                        const ReferenceImage expected =
                            ReadReference(bytes.data(), bytes.size(), MaxPixelCount, Forms::Wide);
                        // A new file each time: ext4 flushes a file truncated and written
                        // again when it is closed, which would cost seconds here.
                        std::filesystem::remove(path);
                        WriteFileBytes(path, bytes);
                        BitmapImage loaded;
                        ASSERT_EQ(loaded.LoadFile(path.c_str(), Forms::Wide), LoadOutcome::Loaded);
                        ExpectReferenceImage(loaded, expected);

                        BmpRowReader reader;
                        BitmapImage fromMemory;
                        const LoadOutcome verdict = reader.Open(
                            OpenMemoryForReading(std::as_bytes(std::span(bytes))), Forms::Wide);
                        ASSERT_EQ(LoadFromReader(fromMemory, reader, verdict), LoadOutcome::Loaded);
                        ExpectReferenceImage(fromMemory, expected);
                    }
                }
            }
        }
    }
}

TEST(FastPaths, ResizeStillMakesEveryPixelWhiteWithAlphaZero) {
    BitmapImage image;
    ASSERT_TRUE(image.Resize(2100, 2100));
    for (std::int32_t y = 0; y < 2100; y += 7) {
        const PixelBGRA* row = image.Row(y);
        ASSERT_TRUE(std::all_of(row, row + 2100, [](const PixelBGRA& p) { return p == kWhite0; }));
    }
    image.PixelAt(5, 5) = PixelBGRA{1, 2, 3, 4};
    ASSERT_TRUE(image.Resize(2100, 2100));
    EXPECT_TRUE(image.PixelValue(5, 5) == kWhite0);
}

}  // namespace
}  // namespace vantrel
