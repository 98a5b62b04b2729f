/*
 * Tests the pixel-copy functions on images whose source pixels are all distinct and whose target
 * starts as one background colour, so that any pixel written where it should not be shows up.
 * CopyPixel and CopyPixelUnlessKey clamp single coordinates to the nearest edge, and the key
 * variant compares only blue, green and red. CopyPixelRange orders the row bounds, clamps them to
 * the source, cuts the rectangle at the target's edges, folds negative target columns onto column
 * 0, copies in ascending order within one image, and leaves depth, palette and resolution alone.
 * CopyPixelRangeUnlessKey skips key pixels during that folding.
 */
#include "vantrel/pixel_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Its red of 3 differs from the red of 200 in every source pixel.
constexpr PixelBGRA kBackground{1, 2, 3, 4};

// Every source pixel different from every other and from the background.
PixelBGRA SourcePixel(std::int32_t x, std::int32_t y) {
    // Unique while x and y stay below 256, which holds for every source size used here.
    return PixelBGRA{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200,
                     static_cast<std::uint8_t>(100 + x + y)};
}

void MakeSource(BitmapImage& image, std::int32_t width, std::int32_t height) {
    ASSERT_TRUE(image.Resize(width, height));
    for (std::int32_t x = 0; x < width; ++x) {
        for (std::int32_t y = 0; y < height; ++y)
            image.PixelAt(x, y) = SourcePixel(x, y);
    }
}

void Fill(BitmapImage& image, std::int32_t width, std::int32_t height, PixelBGRA colour) {
    ASSERT_TRUE(image.Resize(width, height));
    for (std::int32_t x = 0; x < width; ++x) {
        for (std::int32_t y = 0; y < height; ++y)
            image.PixelAt(x, y) = colour;
    }
}

TEST(CopyPixel, OutsideCoordinatesReachTheNearestEdgePixels) {
    struct Case {
        std::int32_t sourceX, sourceY, targetX, targetY;
        std::int32_t expectSourceX, expectSourceY, expectTargetX, expectTargetY;
    };
    // Second case: on a 4 × 3 source, (−3, 10) clamps to (0, 2). On a 5 × 5 target, (9, −1) clamps
    // to (4, 0). Third case: the 32-bit extremes clamp to the corners without wrapping.
    const Case cases[] = {
        {2, 1, 3, 4, 2, 1, 3, 4},
        {-3, 10, 9, -1, 0, 2, 4, 0},
        {kMax, kMin, kMin, kMax, 3, 0, 0, 4},
    };
    BitmapImage source;
    MakeSource(source, 4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceX) + ", " + std::to_string(c.sourceY));
        BitmapImage target;
        Fill(target, 5, 5, kBackground);
        CopyPixel(source, c.sourceX, c.sourceY, target, c.targetX, c.targetY);
        EXPECT_EQ(target.PixelValue(c.expectTargetX, c.expectTargetY),
                  SourcePixel(c.expectSourceX, c.expectSourceY));
    }
}

TEST(CopyPixelUnlessKey, ComparesBlueGreenAndRedOnlyAndCopiesAlphaAlong) {
    const PixelBGRA key{10, 20, 30, 40};
    struct Case {
        PixelBGRA pixel;
        bool copied;
    };
    // The pixel with alpha 99 still matches the key because alpha is not compared. A copied pixel
    // brings its own alpha, such as the 7 in the last case.
    const Case cases[] = {
        {{10, 20, 30, 40}, false}, {{10, 20, 30, 99}, false},  // alpha does not count
        {{11, 20, 30, 40}, true},  {{10, 21, 30, 40}, true},  {{10, 20, 31, 7}, true},
    };
    for (const Case& c : cases) {
        BitmapImage source;
        Fill(source, 1, 1, c.pixel);
        BitmapImage target;
        Fill(target, 2, 2, kBackground);
        CopyPixelUnlessKey(source, 0, 0, target, 1, 1, key);
        EXPECT_EQ(target.PixelValue(1, 1), c.copied ? c.pixel : kBackground)
            << int{c.pixel.blue} << " " << int{c.pixel.green} << " " << int{c.pixel.red} << " "
            << int{c.pixel.alpha};
        // The copy writes only the one target pixel.
        EXPECT_EQ(target.PixelValue(0, 0), kBackground);
    }
}

// Rectangles that land whole: the source rectangle [sourceLeft, sourceRight] ×
// [sourceTop, sourceBottom] must appear at (targetLeft, targetTop) and nothing else
// may change. An empty expectation (sourceLeft > sourceRight) means nothing is copied.
TEST(CopyPixelRange, ClampsOrdersAndCutsTheRectangle) {
    struct Case {
        const char* name;
        std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
        // left and right are column bounds. firstRow and secondRow are row bounds in either order.
        // The last six fields give the expected source rectangle and where it lands, and {1, 0, …}
        // marks that nothing is copied.
        std::int32_t left, right, firstRow, secondRow, targetX, targetY;
        std::int32_t sourceLeft, sourceRight, sourceTop, sourceBottom, targetLeft, targetTop;
    };
    // Traced cases. Columns 7, 2 copy nothing, while rows 7, 2 act as 2..7. A left of −5 clamps to
    // 0 but the target x stays 20. Target x 95 on a 100-wide target keeps columns 0..4. Rows 5..14
    // at y 7 on a 10-high target keep rows 5..7. A left at or past the source width copies
    // nothing, while a right past it clamps.
    const Case cases[] = {
        {"row bounds in either order", 10, 10, 10, 10, 0, 9, 7, 2, 0, 0, 0, 9, 2, 7, 0, 0},
        {"column bounds are not ordered", 10, 10, 10, 10, 7, 2, 0, 9, 0, 0, 1, 0, 0, 0, 0, 0},
        {"negative left keeps the place", 40, 10, 40, 10, -5, 10, 0, 0, 20, 3, 0, 10, 0, 0, 20, 3},
        {"negative top keeps the place", 5, 5, 9, 9, 1, 2, -3, 1, 4, 6, 1, 2, 0, 1, 4, 6},
        {"cut at the target's right edge", 20, 3, 100, 3, 0, 9, 0, 2, 95, 0, 0, 4, 0, 2, 95, 0},
        {"cut at the target's bottom edge", 3, 20, 3, 10, 0, 2, 5, 14, 0, 7, 0, 2, 5, 7, 0, 7},
        {"target x at the width", 20, 3, 100, 3, 0, 9, 0, 2, 100, 0, 1, 0, 0, 0, 0, 0},
        {"target y past the height", 4, 4, 4, 4, 0, 3, 0, 3, 0, 9, 1, 0, 0, 0, 0, 0},
        {"bounds past the source", 6, 4, 10, 10, 0, 1000, 1000, 0, 2, 3, 0, 5, 0, 3, 2, 3},
        {"left past the source", 6, 4, 10, 10, 6, 9, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0},
        {"top past the source", 6, 4, 10, 10, 0, 5, 4, 8, 0, 0, 1, 0, 0, 0, 0, 0},
        {"single pixel", 6, 4, 6, 4, 3, 3, 2, 2, 0, 1, 3, 3, 2, 2, 0, 1},
        // Arguments at the ends of the 32-bit range: the clamping arithmetic must not wrap.
        {"extreme reversed columns", 4, 4, 4, 4, kMax, kMin, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0},
        {"extreme target x", 4, 4, 4, 4, kMin, kMax, kMin, kMax, kMax, 0, 1, 0, 0, 0, 0, 0},
        {"extreme target y", 4, 4, 4, 4, 0, 3, 0, 3, 0, kMax, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage source;
        MakeSource(source, c.sourceWidth, c.sourceHeight);
        BitmapImage target;
        Fill(target, c.targetWidth, c.targetHeight, kBackground);
        CopyPixelRange(source, c.left, c.right, c.firstRow, c.secondRow, target, c.targetX,
                       c.targetY);
        // For the "nothing copied" marker this is 0 − 1 + 1 = 0, so no pixel counts as inside and
        // the whole target must stay background.
        const std::int32_t copiedWidth = c.sourceRight - c.sourceLeft + 1;
        const std::int32_t copiedHeight = c.sourceBottom - c.sourceTop + 1;
        for (std::int32_t x = 0; x < c.targetWidth; ++x) {
            for (std::int32_t y = 0; y < c.targetHeight; ++y) {
                const std::int32_t dx = x - c.targetLeft;
                const std::int32_t dy = y - c.targetTop;
                const bool inside = dx >= 0 && dx < copiedWidth && dy >= 0 && dy < copiedHeight;
                const PixelBGRA want =
                    inside ? SourcePixel(c.sourceLeft + dx, c.sourceTop + dy) : kBackground;
                // ASSERT ends the case at the first wrong pixel.
                ASSERT_EQ(target.PixelValue(x, y), want) << "target " << x << ", " << y;
            }
        }
    }
}

// Target columns left of 0 fold onto column 0; the last pixel written there stays.
TEST(CopyPixelRange, NegativeTargetXLeavesTheColumnThatMapsOntoColumnZero) {
    BitmapImage source;
    MakeSource(source, 6, 2);
    BitmapImage target;
    Fill(target, 6, 2, kBackground);
    // At target x −2, source columns 0, 1 and 2 land at −2, −1 and 0, all on column 0, and column
    // 2 is written last. Columns 3 to 5 land at 1 to 3.
    CopyPixelRange(source, 0, 5, 0, 1, target, -2, 0);
    for (std::int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(target.PixelValue(0, y), SourcePixel(2, y));
        EXPECT_EQ(target.PixelValue(1, y), SourcePixel(3, y));
        EXPECT_EQ(target.PixelValue(3, y), SourcePixel(5, y));
        EXPECT_EQ(target.PixelValue(4, y), kBackground);
        EXPECT_EQ(target.PixelValue(5, y), kBackground);
    }

    // The extreme: every column folds onto column 0 and the last one stays.
    Fill(target, 6, 2, kBackground);
    // Only row 1 is checked: column 5, the last column visited, must be what column 0 holds.
    CopyPixelRange(source, kMin, kMax, 0, 1, target, kMin, 0);
    EXPECT_EQ(target.PixelValue(0, 1), SourcePixel(5, 1));
    EXPECT_EQ(target.PixelValue(1, 1), kBackground);
}

TEST(CopyPixelRangeUnlessKey, KeyPixelFoldingOntoColumnZeroLeavesTheLastOtherPixel) {
    // Rows 0 and 1 each test one folding case. Pixel (4, 0) tests an ordinary key pixel inside the
    // target.
    const PixelBGRA key{50, 60, 70, 0};
    BitmapImage source;
    MakeSource(source, 6, 2);
    // Row 0: the pixel that maps onto column 0 is the key, the one before it is not.
    source.PixelAt(2, 0) = PixelBGRA{50, 60, 70, 255};
    // Row 1: every pixel that folds onto column 0 is the key.
    for (std::int32_t x = 0; x <= 2; ++x)
        source.PixelAt(x, 1) = key;
    // An ordinary key pixel inside the target, too.
    source.PixelAt(4, 0) = key;

    BitmapImage target;
    Fill(target, 6, 2, kBackground);
    // Row 0: columns 0 and 1 are written to column 0, and column 2 matches the key in blue, green
    // and red, so it is skipped and column 1's pixel stays. Row 1: all three are skipped, so the
    // background stays.
    CopyPixelRangeUnlessKey(source, 0, 5, 0, 1, target, -2, 0, key);
    EXPECT_EQ(target.PixelValue(0, 0), SourcePixel(1, 0));
    EXPECT_EQ(target.PixelValue(0, 1), kBackground);
    EXPECT_EQ(target.PixelValue(1, 0), SourcePixel(3, 0));
    // Source (4, 0) is the key, so target column 2 keeps the background.
    EXPECT_EQ(target.PixelValue(2, 0), kBackground);
    EXPECT_EQ(target.PixelValue(3, 0), SourcePixel(5, 0));
    EXPECT_EQ(target.PixelValue(1, 1), SourcePixel(3, 1));
}

// One pixel at a time in ascending order: copying rightwards within one row smears the
// first pixel, copying leftwards shifts cleanly.
TEST(CopyPixelRange, SameImageOverlapCopiesInVisitingOrder) {
    struct Case {
        const char* name;
        std::int32_t left, right, targetX;
        std::vector<std::uint8_t> blues;
    };
    // The blues start equal to x. Rightwards: target 1 gets blue 0, then target 2 reads source 1,
    // which now holds 0, and so on up to target 5. Leftwards: each read comes before the write
    // that changes it, and pixel 5 stays 5.
    const Case cases[] = {
        {"rightwards", 0, 4, 1, {0, 0, 0, 0, 0, 0}},
        {"leftwards", 1, 5, 0, {1, 2, 3, 4, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        MakeSource(image, 6, 1);
        CopyPixelRange(image, c.left, c.right, 0, 0, image, c.targetX, 0);
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(image.PixelValue(x, 0).blue, c.blues[static_cast<std::size_t>(x)]) << x;
    }
}

TEST(CopyPixelRange, TouchesNeitherDepthPaletteNorResolution) {
    BitmapImage source;
    MakeSource(source, 3, 3);
    BitmapImage target;
    // A 4-bit target with a palette entry and zero resolution, all of which must survive the copy.
    ASSERT_TRUE(target.ChangeBitDepth(4));
    ASSERT_TRUE(target.SetPaletteEntry(1, PixelBGRA{9, 9, 9, 9}));
    target.SetPelsPerMeter(0, 0);
    Fill(target, 3, 3, kBackground);
    CopyPixelRange(source, 0, 2, 0, 2, target, 0, 0);
    EXPECT_EQ(target.PixelValue(2, 2), SourcePixel(2, 2));
    EXPECT_EQ(target.BitDepth(), 4);
    EXPECT_EQ(target.PaletteEntry(1), (PixelBGRA{9, 9, 9, 9}));
    EXPECT_EQ(target.XPelsPerMeter(), 0);
}

}  // namespace
}  // namespace vantrel
