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
#include <random>
#include <string>
#include <vector>

#include "bitmap/nearest_colour.h"
#include "bitmap/pixel_codec.h"
#include "support/bmp_builder.h"
#include "support/file_bytes.h"
#include "support/reference_reader.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"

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

// The map of one file's stored rows (its byte tables, the identity and keep-bits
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

// Sizes around the edges of a read: one row, many rows to one read of 192 KiB, widths
// that cut the packed bytes short, and rows so long that a read holds only one or a few.
struct Size {
    std::int32_t width, height;
};
constexpr Size kSizes[] = {{1, 1},    {5, 3},    {8, 12},    {9, 25},    {31, 129},
                           {40, 512}, {17, 520}, {300, 300}, {1200, 66}, {70001, 2}};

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

TEST(FastPaths, SaveWritesWhatRowByRowEncodingWrites) {
    TempDir dir;
    const std::string path = dir.Path("saved.bmp");
    Random random(77);
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const Size size : kSizes) {
            SCOPED_TRACE(testing::Message()
                         << depth << " bits, " << size.width << " x " << size.height);
            BitmapImage image;
            ASSERT_TRUE(image.ChangeBitDepth(depth));
            ASSERT_TRUE(image.Resize(size.width, size.height));
            image.SetPelsPerMeter(2835, 3001);
            if (image.HasPalette()) {
                FillPalette(image,
                            size.width % 2 == 0 ? PaletteKind::Duplicates : PaletteKind::Random,
                            random);
            }
            PaintRandomly(image, random);
            ASSERT_TRUE(image.Save(path.c_str()));
            ASSERT_EQ(ReadFileBytes(path), ReferenceFile(image));
        }
    }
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
    const std::string path = dir.Path("loaded.bmp");
    Random random(4242);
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
                WriteFileBytes(path, bytes);
                BitmapImage loaded;
                loaded.ChangeBitDepth(32);
                loaded.Resize(3, 3);
                loaded.PixelAt(0, 0) = PixelBGRA{1, 2, 3, 4};  // must not leak into the load
                ASSERT_EQ(loaded.LoadFile(path.c_str()), LoadOutcome::Loaded);
                ExpectReferenceImage(loaded,
                                     ReadReference(bytes.data(), bytes.size(), MaxPixelCount));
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
