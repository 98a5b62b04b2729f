/*
 * Tests BitmapImage as a pixel grid with a bit depth, a palette and a resolution: its defaults,
 * the limits on resizing, depth changes and their palettes, clamped and unclamped pixel access,
 * palette bounds, conversions between pixels per metre and DPI, copying and moving, and
 * IntegerPower's wrapping arithmetic. Most tests paint each pixel with a colour taken from its
 * position, so any moved, lost or reset pixel shows. The copy and move tests build a 4-bit sample
 * with a custom palette entry and resolution, then check every property the new image must carry.
 */
#include "vantrel/bitmap_image.h"

#include <gtest/gtest.h>

#include "image/integer_power.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

// What an out-of-range palette index reads as, and the colour of every pixel after Resize.
constexpr PixelBGRA kWhite0{255, 255, 255, 0};

// Fills every pixel with a colour derived from its position so that moves show.
void Paint(BitmapImage& image) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        for (std::int32_t y = 0; y < image.Height(); ++y) {
            // Pixel (x, y) gets blue x, green y, red 7 and alpha x + y, each cut to a byte; for
            // example (3, 2) gives {3, 2, 7, 5}.
            image.PixelAt(x, y) =
                PixelBGRA{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7,
                          static_cast<std::uint8_t>(x + y)};
        }
    }
}

TEST(BitmapImage, NewImageIsOnePixelTwentyFourBitsWithoutPalette) {
    BitmapImage image;
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.BitDepth(), 24);
    // At 24 bits the palette size is 2 to the 24th, even though no palette exists.
    EXPECT_EQ(image.PaletteSize(), 16777216);
    EXPECT_FALSE(image.HasPalette());
    EXPECT_EQ(image.PaletteEntry(0), kWhite0);
    // The field reads 0 until a DPI is asked for. The check after the DPI query expects 3780 to be
    // stored by then, so these three checks must keep this order.
    EXPECT_EQ(image.XPelsPerMeter(), 0);
    EXPECT_EQ(image.HorizontalDpi(), 96);
    EXPECT_EQ(image.XPelsPerMeter(), 3780);
}

TEST(BitmapImage, ResizeRefusesNonPositiveAndHostileSizes) {
    struct Case {
        std::int32_t width, height;
    };
    // The case comments place the limit at 1 << 28 pixels: 16385 x 16384 is 2^28 + 2^14. A product
    // that overflows, such as the int32 maximum squared, must also be refused.
    const Case cases[] = {
        {0, 5},
        {5, -1},
        {-3, -3},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
        {(1 << 14) + 1, 1 << 14},  // one column past MaxPixelCount
        {(1 << 28) + 1, 1},        // one pixel past MaxPixelCount in a single row
        {1, 1 << 29},
    };
    for (const Case& c : cases) {
        BitmapImage image;
        ASSERT_TRUE(image.Resize(4, 3));
        Paint(image);
        // A refused resize keeps the size and the pixels, so the painted (3, 2) still holds {3, 2,
        // 7, 5}.
        EXPECT_FALSE(image.Resize(c.width, c.height)) << c.width << " x " << c.height;
        EXPECT_EQ(image.Width(), 4);
        EXPECT_EQ(image.Height(), 3);
        EXPECT_EQ(image.PixelValue(3, 2), (PixelBGRA{3, 2, 7, 5}));
    }
}

TEST(BitmapImage, ResizeMakesEveryPixelWhiteTransparentAndKeepsDepthAndPalette) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(4));
    ASSERT_TRUE(image.SetPaletteEntry(3, PixelBGRA{1, 2, 3, 4}));
    ASSERT_TRUE(image.Resize(5, 5));
    Paint(image);
    ASSERT_TRUE(image.Resize(3, 2));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    for (std::int32_t x = 0; x < 3; ++x) {
        for (std::int32_t y = 0; y < 2; ++y)
            EXPECT_EQ(image.PixelValue(x, y), kWhite0);
    }
    EXPECT_EQ(image.BitDepth(), 4);
    EXPECT_EQ(image.PaletteEntry(3), (PixelBGRA{1, 2, 3, 4}));
    // Same size again still discards the pixels.
    Paint(image);
    ASSERT_TRUE(image.Resize(3, 2));
    EXPECT_EQ(image.PixelValue(2, 1), kWhite0);
}

TEST(BitmapImage, ChangeBitDepthTable) {
    struct Case {
        std::int32_t depth;
        bool accepted;
        std::int32_t paletteSize;
        bool hasPalette;
    };
    // The accepted depths are 1, 4, 8, 16, 24 and 32. The palette size is 2 to the depth, capped
    // at 2 to the 24th for 32 bits, and only depths up to 8 have a palette. A refused depth keeps
    // the 8-bit state each case starts from.
    const Case cases[] = {
        {1, true, 2, true},       {4, true, 16, true},         {8, true, 256, true},
        {16, true, 65536, false}, {24, true, 16777216, false}, {32, true, 16777216, false},
        {0, false, 256, true},    {2, false, 256, true},       {-8, false, 256, true},
        {64, false, 256, true},
    };
    for (const Case& c : cases) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(8));
        ASSERT_TRUE(image.Resize(2, 2));
        Paint(image);
        EXPECT_EQ(image.ChangeBitDepth(c.depth), c.accepted) << c.depth;
        EXPECT_EQ(image.BitDepth(), c.accepted ? c.depth : 8);
        EXPECT_EQ(image.PaletteSize(), c.paletteSize) << c.depth;
        EXPECT_EQ(image.HasPalette(), c.hasPalette) << c.depth;
        EXPECT_EQ(image.PixelValue(1, 1), (PixelBGRA{1, 1, 7, 2})) << "grid kept";
    }
}

TEST(BitmapImage, ChangeBitDepthToSameDepthRestoresStandardPalette) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(8));
    const PixelBGRA standard = image.PaletteEntry(100);
    ASSERT_TRUE(image.SetPaletteEntry(100, PixelBGRA{9, 9, 9, 9}));
    // Choosing the current depth again still rebuilds the standard palette and drops the custom
    // entry.
    ASSERT_TRUE(image.ChangeBitDepth(8));
    EXPECT_EQ(image.PaletteEntry(100), standard);
}

TEST(BitmapImage, PixelAccessClampsBothCoordinates) {
    BitmapImage image;
    ASSERT_TRUE(image.Resize(10, 20));
    Paint(image);
    struct Case {
        std::int32_t x, y, expectedX, expectedY;
    };
    // Each coordinate is clamped on its own into 0 to width - 1 or 0 to height - 1, even at the
    // int32 extremes.
    const Case cases[] = {
        {-5, 1000, 0, 19},
        {10, 0, 9, 0},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0, 19},
        {std::numeric_limits<std::int32_t>::max(), -1, 9, 0},
        {4, 7, 4, 7},
    };
    for (const Case& c : cases) {
        // The addresses match, so a clamped position yields a reference into the grid itself.
        EXPECT_EQ(&image.PixelAt(c.x, c.y), &image.PixelAt(c.expectedX, c.expectedY));
        EXPECT_EQ(image.PixelValue(c.x, c.y), image.PixelValue(c.expectedX, c.expectedY));
    }
    image.PixelAt(-1, -1).red = 99;
    EXPECT_EQ(image.PixelValue(0, 0).red, 99);
}

TEST(BitmapImage, StorePixelStoresInsideAndRefusesOutside) {
    BitmapImage image;
    ASSERT_TRUE(image.Resize(3, 2));
    const PixelBGRA colour{1, 2, 3, 4};
    EXPECT_TRUE(image.StorePixel(2, 1, colour));
    EXPECT_EQ(image.PixelValue(2, 1), colour);
    // Unlike PixelAt, StorePixel does not clamp: each position is one step outside the 3 x 2 image
    // and must change nothing.
    const std::int32_t outside[][2] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const auto& at : outside) {
        EXPECT_FALSE(image.StorePixel(at[0], at[1], PixelBGRA{9, 9, 9, 9}));
    }
    for (std::int32_t x = 0; x < 3; ++x) {
        for (std::int32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(image.PixelValue(x, y), (x == 2 && y == 1) ? colour : kWhite0);
        }
    }
}

TEST(BitmapImage, PaletteAccessOutsideThePalette) {
    struct Case {
        std::int32_t depth, index;
    };
    // A 24-bit image has no palette, so even index 0 is refused; otherwise valid indexes run from
    // 0 to 2 to the depth minus one.
    const Case refused[] = {{8, 256}, {8, -1}, {24, 0}, {1, 2}, {4, 16}, {4, -100}};
    for (const Case& c : refused) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(c.depth));
        EXPECT_EQ(image.PaletteEntry(c.index), kWhite0) << c.depth << " " << c.index;
        EXPECT_FALSE(image.SetPaletteEntry(c.index, PixelBGRA{1, 2, 3, 4}));
    }
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(1));
    EXPECT_TRUE(image.SetPaletteEntry(1, PixelBGRA{1, 2, 3, 4}));
    EXPECT_EQ(image.PaletteEntry(1), (PixelBGRA{1, 2, 3, 4}));
    // The standard 1-bit palette begins with black at alpha 0.
    EXPECT_EQ(image.PaletteEntry(0), (PixelBGRA{0, 0, 0, 0}));
}

TEST(BitmapImage, DpiFromPelsPerMeter) {
    // Pels per metre to DPI truncates: 3780 x 0.0254 is 96.01, giving 96; 3779 gives 95.99, hence
    // 95; 39 gives 0.99, hence 0. A stored 0 reads as 96 and is replaced by 3780.
    const std::int32_t cases[][2] = {{0, 96},    {3780, 96}, {3779, 95},
                                     {2835, 72}, {2834, 71}, {39, 0}};
    for (const auto& c : cases) {
        BitmapImage image;
        image.SetPelsPerMeter(c[0], c[0]);
        EXPECT_EQ(image.HorizontalDpi(), c[1]) << c[0];
        EXPECT_EQ(image.VerticalDpi(), c[1]) << c[0];
        EXPECT_EQ(image.XPelsPerMeter(), c[0] == 0 ? 3780 : c[0]);
    }
}

TEST(BitmapImage, SetResolutionDpi) {
    // DPI to pels per metre also truncates, toward zero: 96 / 0.0254 is 3779.5, stored as 3779,
    // which reads back as 95 DPI.
    const std::int32_t cases[][2] = {
        {300, 11811},
        {96, 3779},
        {72, 2834},
        {1, 39},
        {0, 0},
        {-96, -3779},
        // Out of the field's range: saturated, not wrapped.
        {54546085, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()}};
    for (const auto& c : cases) {
        BitmapImage image;
        image.SetResolutionDpi(c[0], c[0]);
        EXPECT_EQ(image.XPelsPerMeter(), c[1]) << c[0];
        EXPECT_EQ(image.YPelsPerMeter(), c[1]) << c[0];
    }
    BitmapImage image;
    image.SetResolutionDpi(96, 72);
    EXPECT_EQ(image.XPelsPerMeter(), 3779);
    EXPECT_EQ(image.YPelsPerMeter(), 2834);
    EXPECT_EQ(image.HorizontalDpi(), 95);
    EXPECT_EQ(image.VerticalDpi(), 71);
}

// Copying a non-const image sends its resolution through DPI: the source's stored 0 reads as 96
// and becomes 3780 on the source, and 96 DPI written into the copy gives 3779.
TEST(BitmapImage, CopyConstructionPassesResolutionThroughDpi) {
    BitmapImage source;
    BitmapImage copy(source);
    EXPECT_EQ(source.XPelsPerMeter(), 3780);
    EXPECT_EQ(source.YPelsPerMeter(), 3780);
    EXPECT_EQ(copy.XPelsPerMeter(), 3779);
    EXPECT_EQ(copy.YPelsPerMeter(), 3779);
}

TEST(BitmapImage, CopyConstructionCopiesDepthSizePaletteAndPixels) {
    BitmapImage source;
    ASSERT_TRUE(source.ChangeBitDepth(4));
    ASSERT_TRUE(source.Resize(6, 5));
    Paint(source);
    for (std::int32_t i = 0; i < 16; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 3);
        ASSERT_TRUE(source.SetPaletteEntry(i, PixelBGRA{v, 1, 2, 3}));
    }
    BitmapImage copy(source);
    EXPECT_EQ(copy.BitDepth(), 4);
    EXPECT_EQ(copy.Width(), 6);
    EXPECT_EQ(copy.Height(), 5);
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(copy.PaletteEntry(i), source.PaletteEntry(i));
    for (std::int32_t x = 0; x < 6; ++x) {
        for (std::int32_t y = 0; y < 5; ++y)
            EXPECT_EQ(copy.PixelValue(x, y), source.PixelValue(x, y));
    }
    // Independent storage.
    copy.PixelAt(0, 0).blue = 200;
    // The painted blue at (0, 0) is 0, so a write to the copy must not reach the source.
    EXPECT_EQ(source.PixelValue(0, 0).blue, 0);
}

// A 4-bit image with its own palette, pixels and resolution: what a copy must carry.
BitmapImage Sample(std::int32_t width, std::int32_t height) {
    BitmapImage image;
    image.ChangeBitDepth(4);
    image.Resize(width, height);
    Paint(image);
    image.SetPaletteEntry(3, PixelBGRA{9, 8, 7, 6});
    // An X of 1234 does not survive a trip through DPI (31 DPI gives back 1220), and a zero Y
    // would come back as 3779, so both fields show whether a copy is exact.
    image.SetPelsPerMeter(1234, 0);
    return image;  // by name
}

void ExpectSameAsSample(const BitmapImage& image, std::int32_t width, std::int32_t height) {
    EXPECT_EQ(image.BitDepth(), 4);
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    EXPECT_EQ(image.PaletteEntry(3), (PixelBGRA{9, 8, 7, 6}));
    EXPECT_EQ(image.PaletteEntry(15), (PixelBGRA{255, 255, 255, 0}));  // standard entry
    EXPECT_EQ(image.XPelsPerMeter(), 1234);
    EXPECT_EQ(image.YPelsPerMeter(), 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(image.PixelValue(x, y),
                      (PixelBGRA{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7,
                                 static_cast<std::uint8_t>(x + y)}));
        }
    }
}

static_assert(std::is_copy_constructible_v<BitmapImage> && std::is_copy_assignable_v<BitmapImage>);
// Containers move rather than copy only when the move cannot throw.
static_assert(std::is_nothrow_move_constructible_v<BitmapImage> &&
              std::is_nothrow_move_assignable_v<BitmapImage>);

TEST(BitmapImageValue, CopyOfConstImageIsExactAndIndependent) {
    const BitmapImage source = Sample(5, 3);
    // Copying a const image must keep the resolution fields exactly, at 1234 and 0, unlike the
    // non-const copy above.
    BitmapImage copy(source);
    ExpectSameAsSample(copy, 5, 3);
    copy.PixelAt(0, 0).blue = 200;
    EXPECT_EQ(source.PixelValue(0, 0).blue, 0);

    BitmapImage assigned;
    assigned = source;
    ExpectSameAsSample(assigned, 5, 3);
    // A self-assignment keeps everything.
    BitmapImage& alias = assigned;
    assigned = alias;
    ExpectSameAsSample(assigned, 5, 3);
}

TEST(BitmapImageValue, MoveTakesThePixelsAndLeavesAUsableImage) {
    BitmapImage source = Sample(6, 4);
    const PixelBGRA* grid = source.Row(0);
    BitmapImage moved(std::move(source));
    ExpectSameAsSample(moved, 6, 4);
    EXPECT_EQ(moved.Row(0), grid);  // not copied
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(source.Width(), 1);
    EXPECT_EQ(source.Height(), 1);
    EXPECT_EQ(source.BitDepth(), 24);
    // The moved-from image is the default 1 x 1, 24-bit image and can still be resized.
    EXPECT_TRUE(source.Resize(2, 2));

    BitmapImage target;
    target = std::move(moved);
    ExpectSameAsSample(target, 6, 4);
    // Move assignment also hands over the same grid storage.
    EXPECT_EQ(target.Row(0), grid);
}

TEST(BitmapImageValue, ReturnedByNameAndKeptInVector) {
    std::vector<BitmapImage> images;
    for (std::int32_t n = 1; n <= 20; ++n)
        images.push_back(Sample(n, n + 1));  // grows the vector several times
    const BitmapImage extra = Sample(3, 3);
    images.push_back(extra);
    // Erasing the first element shifts the rest down, so index n - 2 holds the n by n + 1 sample
    // and the const copy comes last.
    images.erase(images.begin());
    ASSERT_EQ(images.size(), 20u);
    for (std::int32_t n = 2; n <= 20; ++n)
        ExpectSameAsSample(images[static_cast<std::size_t>(n - 2)], n, n + 1);
    ExpectSameAsSample(images.back(), 3, 3);
}

TEST(IntegerPower, Table) {
    // The results wrap modulo 2 to the 32nd: 2^31 is the int32 minimum, 2^32 is 0, and 10^10 is
    // 10000000000 - 2 x 4294967296 = 1410065408. A negative exponent gives 1.
    const std::int32_t cases[][3] = {
        {2, 0, 1},  {7, -3, 1}, {2, 10, 1024}, {2, 31, std::numeric_limits<std::int32_t>::min()},
        {2, 32, 0}, {3, 3, 27}, {-2, 3, -8},   {10, 10, 1410065408}};
    for (const auto& c : cases)
        EXPECT_EQ(IntegerPower(c[0], c[1]), c[2]) << c[0] << "^" << c[1];
}

}  // namespace
}  // namespace vantrel
