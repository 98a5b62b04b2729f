/*
 * Tests MaskCorners by filling an image with one seed colour, masking it, and comparing every
 * pixel against InCornerSets, which gives the four corner triangles that should turn black. Mask
 * does the fill and the masking, and CountBlack totals the black pixels for the sizes whose count
 * is given. Each pixel outside the sets must keep the seed exactly, and alpha must keep the seed's
 * alpha everywhere. A last test checks that depth, palette entries, resolution and width survive
 * the masking.
 */
#include "vantrel/mask_corners.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "support/pictures.h"

namespace vantrel {
namespace {

// Alpha is 40, not 0, so the alpha check below notices if painting black also clears alpha.
constexpr PixelBGRA kSeed{10, 20, 30, 40};

// The painted sets, each measured from its own corner: a columns from the vertical
// edge, b rows from the horizontal edge. The clamping of the passes' last step makes
// the four triangles differ slightly.
bool InCornerSets(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) {
    // Distances from each edge. A pixel belongs to a triangle when its two distances, one per edge
    // meeting at that corner, sum to at most the limit, plus the one or two extra tips listed.
    const std::int32_t left = x, right = w - 1 - x, top = y, bottom = h - 1 - y;
    const bool topLeft = left + top <= 40;
    const bool bottomLeft = left + bottom <= 39 || (left == 40 && bottom == 0);
    const bool topRight = right + top <= 39 || (right == 0 && top == 40);
    // Set sizes on a large picture: top-left 41·42/2 = 861, bottom-left 40·41/2 + 1 = 821,
    // top-right 821, bottom-right 39·40/2 + 2 = 782, for a total of 3285.
    const bool bottomRight =
        right + bottom <= 38 || (right == 39 && bottom == 0) || (right == 0 && bottom == 39);
    return topLeft || bottomLeft || topRight || bottomRight;
}

// A failed ASSERT here returns only from Mask, so the test goes on and checks an image that was
// not resized.
void Mask(BitmapImage& image, std::int32_t w, std::int32_t h) {
    ASSERT_TRUE(image.Resize(w, h));
    for (std::int32_t x = 0; x < w; ++x) {
        for (std::int32_t y = 0; y < h; ++y)
            image.PixelAt(x, y) = kSeed;
    }
    MaskCorners(image);
}

std::int32_t CountBlack(BitmapImage& image) {
    std::int32_t count = 0;
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        for (std::int32_t y = 0; y < image.Height(); ++y)
            count += IsBlack(image.PixelValue(x, y));
    }
    return count;
}

// Every size: exactly the four sets, and where the count is known, that many pixels.
// Small pictures turn wholly black (41 × 41, 1 × 81) or nearly (42 × 42 keeps five,
// 1 × 82 one); from 81 × 81 on the four sets are apart and 3285 pixels turn black.
TEST(MaskCorners, PaintsExactlyTheFourCornerSetsAtEverySize) {
    // Marks sizes where only the per-pixel predicate is checked and no total is stated.
    constexpr std::int32_t kUnstated = -1;
    const struct {
        std::int32_t w, h, black;
    } sizes[] = {
        {1, 1, 1},           {2, 3, 6},        {40, 40, 1600},       {41, 41, 1681},
        {42, 42, 1764 - 5},  {1, 81, 81},      {1, 82, 81},          {81, 1, 81},
        {80, 80, kUnstated}, {81, 81, 3285},   {82, 83, 3285},       {200, 7, kUnstated},
        {7, 200, kUnstated}, {640, 480, 3285}, {100, 41, kUnstated}, {1000, 90, 3285},
    };
    for (const auto& [w, h, black] : sizes) {
        BitmapImage image;
        Mask(image, w, h);
        if (black != kUnstated) {
            EXPECT_EQ(CountBlack(image), black) << w << " x " << h;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            for (std::int32_t y = 0; y < h; ++y) {
                const PixelBGRA p = image.PixelValue(x, y);
                // ASSERT stops at the first mismatching pixel, so a wrong size yields one message
                // and not thousands.
                ASSERT_EQ(IsBlack(p), InCornerSets(w, h, x, y))
                    << w << " x " << h << " at (" << x << ", " << y << ")";
                ASSERT_EQ(p.alpha, kSeed.alpha) << "alpha is never painted";
                if (!IsBlack(p)) {
                    ASSERT_EQ(p, kSeed);
                }
            }
        }
    }
}

TEST(MaskCorners, EdgesOf640By480) {
    BitmapImage image;
    Mask(image, 640, 480);
    for (std::int32_t x = 0; x < 640; ++x) {
        // On the top row only the top-left (left ≤ 40) and top-right (right ≤ 39, so x ≥ 600) sets
        // reach it. On the bottom row the tips give the same bounds: left 40 for bottom-left and
        // right 39 for bottom-right.
        const bool expected = x <= 40 || x >= 600;
        EXPECT_EQ(IsBlack(image.PixelValue(x, 0)), expected) << "top row, column " << x;
        EXPECT_EQ(IsBlack(image.PixelValue(x, 479)), expected) << "bottom row, column " << x;
    }
    for (std::int32_t y = 0; y < 480; ++y) {
        // Rows likewise: y ≤ 40 from the top triangles and y ≥ 440 (bottom ≤ 39) from the bottom
        // ones, on both side columns.
        const bool expected = y <= 40 || y >= 440;
        EXPECT_EQ(IsBlack(image.PixelValue(0, y)), expected) << "left column, row " << y;
        EXPECT_EQ(IsBlack(image.PixelValue(639, y)), expected) << "right column, row " << y;
    }
}

TEST(MaskCorners, LeavesDepthPaletteAndResolutionAlone) {
    BitmapImage image;
    // An 8-bit image with a palette entry set before the resize, to check that masking keeps both.
    ASSERT_TRUE(image.ChangeBitDepth(8));
    ASSERT_TRUE(image.SetPaletteEntry(5, PixelBGRA{1, 2, 3, 4}));
    ASSERT_TRUE(image.Resize(90, 90));
    image.SetPelsPerMeter(1000, 2000);
    MaskCorners(image);
    EXPECT_EQ(image.BitDepth(), 8);
    EXPECT_EQ(image.PaletteEntry(5), (PixelBGRA{1, 2, 3, 4}));
    EXPECT_EQ(image.XPelsPerMeter(), 1000);
    EXPECT_EQ(image.YPelsPerMeter(), 2000);
    EXPECT_EQ(image.Width(), 90);
}

}  // namespace
}  // namespace vantrel
