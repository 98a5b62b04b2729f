/*
 * Checks the palettes that ChangeBitDepth installs and that StandardPalette returns for 1, 4 and 8
 * bits against fixed entries, and checks the 8-bit entries between the system colours against a
 * cube formula. Both palette fills must write alpha 0 over any earlier value, the grayscale fill
 * must ramp evenly at each depth, and depths with no palette must return an empty list or refuse
 * both fills while leaving the image without a palette.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

// One expected palette entry: bit depth, index, and the colour in the PixelBGRA field order blue,
// green, red, alpha.
struct Entry {
    std::int32_t depth, index;
    PixelBGRA colour;
};

TEST(StandardPalette, EntriesThatPlacesOfTheTableGetWrong) {
    const Entry cases[] = {
        {1, 0, {0, 0, 0, 0}},         {1, 1, {255, 255, 255, 0}},   {4, 1, {0, 0, 128, 0}},
        {4, 4, {128, 0, 0, 0}},       {4, 7, {128, 128, 128, 0}},   {4, 8, {192, 192, 192, 0}},
        {4, 9, {0, 0, 255, 0}},       {4, 12, {255, 0, 0, 0}},      {4, 15, {255, 255, 255, 0}},
        {8, 0, {0, 0, 0, 0}},         {8, 1, {0, 0, 128, 0}},       {8, 6, {128, 128, 0, 0}},
        {8, 7, {192, 192, 192, 0}},   {8, 8, {192, 220, 192, 0}},   {8, 9, {240, 202, 166, 0}},
        {8, 10, {0, 32, 64, 0}},      {8, 100, {64, 128, 128, 0}},  {8, 245, {192, 192, 160, 0}},
        {8, 246, {240, 251, 255, 0}}, {8, 247, {164, 160, 160, 0}}, {8, 248, {128, 128, 128, 0}},
        {8, 249, {0, 0, 255, 0}},     {8, 252, {255, 0, 0, 0}},     {8, 255, {255, 255, 255, 0}},
    };
    for (const Entry& c : cases) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(c.depth));
        // The palette installed by ChangeBitDepth and the free StandardPalette list must agree
        // entry for entry.
        EXPECT_EQ(image.PaletteEntry(c.index), c.colour) << c.depth << " bits, entry " << c.index;
        const std::vector<PixelBGRA> free = StandardPalette(c.depth);
        // The list has 2^depth entries: 2, 16 or 256.
        ASSERT_EQ(free.size(), std::size_t{1} << c.depth);
        EXPECT_EQ(free[static_cast<std::size_t>(c.index)], c.colour)
            << c.depth << " bits, entry " << c.index << " of StandardPalette";
    }
}

TEST(StandardPalette, NoneForDepthsWithoutAPalette) {
    // Depth 2 has no palette here, like 0 and the direct-colour depths.
    for (const std::int32_t depth : {0, 2, 16, 24, 32})
        EXPECT_TRUE(StandardPalette(depth).empty()) << depth;
}

TEST(StandardPalette, EightBitCubeRuleHoldsBetweenTheSystemColours) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(8));
    // Indices 0–9 and 246–255 fall outside the rule and are covered by the table above.
    for (std::int32_t n = 10; n <= 245; ++n) {
        // Worked example for n = 100: 64·(100/64) = 64, 32·((100/8) % 8) = 32·4 = 128, and 32·(100
        // % 8) = 128, which gives {64, 128, 128, 0}, the table's entry 100.
        const PixelBGRA expected{static_cast<std::uint8_t>(64 * (n / 64)),
                                 static_cast<std::uint8_t>(32 * ((n / 8) % 8)),
                                 static_cast<std::uint8_t>(32 * (n % 8)), 0};
        EXPECT_EQ(image.PaletteEntry(n), expected) << n;
    }
}

TEST(Palettes, EveryEntryHasAlphaZero) {
    for (std::int32_t depth : {1, 4, 8}) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(depth));
        for (std::int32_t i = 0; i < image.PaletteSize(); ++i) {
            // Alpha 77 is planted first so that each fill must overwrite alpha and cannot just
            // leave it.
            ASSERT_TRUE(image.SetPaletteEntry(i, PixelBGRA{1, 1, 1, 77}));
        }
        ASSERT_TRUE(image.FillStandardPalette());
        for (std::int32_t i = 0; i < image.PaletteSize(); ++i)
            EXPECT_EQ(image.PaletteEntry(i).alpha, 0);
        for (std::int32_t i = 0; i < image.PaletteSize(); ++i) {
            ASSERT_TRUE(image.SetPaletteEntry(i, PixelBGRA{1, 1, 1, 77}));
        }
        ASSERT_TRUE(image.FillGrayscalePalette());
        for (std::int32_t i = 0; i < image.PaletteSize(); ++i)
            EXPECT_EQ(image.PaletteEntry(i).alpha, 0);
    }
}

TEST(GrayscalePalette, RampsAtEachDepth) {
    struct Case {
        std::int32_t depth, index;
        std::uint8_t gray;
    };
    // The 4-bit ramp steps by 17 (255 / 15), the 1-bit ramp is 0 and 255, and the 8-bit ramp gives
    // each entry its own index.
    const Case cases[] = {{1, 0, 0},    {1, 1, 255}, {4, 1, 17},    {4, 2, 34},
                          {4, 15, 255}, {8, 0, 0},   {8, 200, 200}, {8, 255, 255}};
    for (const Case& c : cases) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(c.depth));
        ASSERT_TRUE(image.FillGrayscalePalette());
        EXPECT_EQ(image.PaletteEntry(c.index), (PixelBGRA{c.gray, c.gray, c.gray, 0}))
            << c.depth << " bits, entry " << c.index;
    }
}

TEST(Palettes, DirectColourDepthsAreRefusedAndNothingChanges) {
    for (std::int32_t depth : {16, 24, 32}) {
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(depth));
        // Both fills return false at 16, 24 and 32 bits, and no palette appears as a side effect.
        EXPECT_FALSE(image.FillStandardPalette()) << depth;
        EXPECT_FALSE(image.FillGrayscalePalette()) << depth;
        EXPECT_FALSE(image.HasPalette());
    }
}

}  // namespace
}  // namespace vantrel
