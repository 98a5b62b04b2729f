// Paints a black right-angled triangle into each corner of an image, and says which
// pixels that is, row by row, for the corner job that paints rows without an image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <vantrel/bitmap_image.h>

namespace vantrel {

// The legs of every corner triangle derive from this one constant.
inline constexpr std::int32_t CornerSize = 40;

// Columns first to last (inclusive) of row y are painted.
struct CornerSpan {
    std::int32_t y;
    std::int32_t first;
    std::int32_t last;
};

// The painted pixels of a width × height picture: one span per row that each of the four
// passes visits, 41 at most per pass. Spans of neighbouring corners may share a row and
// overlap (painting twice changes nothing). Sorted from the bottom row up, the order in
// which a file stores its rows.
struct CornerShape {
    std::array<CornerSpan, std::size_t{4} * (CornerSize + 1)> spans;
    std::size_t count = 0;
};
CornerShape CornerShapeOf(std::int32_t width, std::int32_t height);

// Sets blue, green and red of the corner pixels to 0, keeping alpha. Depth, palette,
// size and resolution are not touched; how black is stored is the writer's business.
void MaskCorners(BitmapImage& image);

}  // namespace vantrel
