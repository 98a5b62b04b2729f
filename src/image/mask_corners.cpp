#include "vantrel/mask_corners.h"

#include <algorithm>

namespace vantrel {

namespace {

// A coordinate clamped into 0 to size - 1, as PixelAt clamps it.
std::int32_t Clamp(std::int32_t value, std::int32_t size) {
    if (value >= size) value = size - 1;
    return value < 0 ? 0 : value;
}

}  // namespace

// The four passes, in the order top-left, bottom-left, top-right, bottom-right, each as
// a row coordinate Y and a run of column coordinates X. They deliberately run to W and H
// (one past the last column and row) and lean on clamping there, which makes the four
// triangles slightly different from one another; stored pictures produced this way are
// what users compare against, so the exact pixel sets are kept rather than made
// symmetric. Clamping a run of coordinates gives a run of columns.
CornerShape CornerShapeOf(std::int32_t width, std::int32_t height) {
    const std::int32_t w = width;
    const std::int32_t h = height;
    CornerShape shape;
    const auto add = [&](std::int32_t y, std::int32_t fromX, std::int32_t toX) {
        if (fromX > toX) return;
        shape.spans[shape.count++] = CornerSpan{Clamp(y, h), Clamp(fromX, w), Clamp(toX, w)};
    };
    // Top-left: for x = 0 to W, rows 0 to 40 - x; that is, row y takes columns 0 to 40 - y.
    for (std::int32_t y = 0; y <= CornerSize; ++y)
        add(y, 0, std::min(CornerSize - y, w));
    // Bottom-left: rows H down to H - 40, columns 0 to 40 - (H - y).
    for (std::int32_t y = h; y >= h - CornerSize; --y)
        add(y, 0, CornerSize - (h - y));
    // Top-right: rows 0 to H, columns W - (40 - y) to W; nothing below row 40.
    for (std::int32_t y = 0; y <= std::min(CornerSize, h); ++y)
        add(y, w - (CornerSize - y), w);
    // Bottom-right: rows H down to H - 40, columns W - (40 - (H - y)) to W.
    for (std::int32_t y = h; y >= h - CornerSize; --y)
        add(y, w - (CornerSize - (h - y)), w);
    std::sort(shape.spans.begin(), shape.spans.begin() + static_cast<std::ptrdiff_t>(shape.count),
              [](const CornerSpan& a, const CornerSpan& b) { return a.y > b.y; });
    return shape;
}

void MaskCorners(BitmapImage& image) {
    const CornerShape shape = CornerShapeOf(image.Width(), image.Height());
    for (std::size_t i = 0; i < shape.count; ++i) {
        const CornerSpan& span = shape.spans[i];
        PixelBGRA* row = image.Row(span.y);
        for (std::int32_t x = span.first; x <= span.last; ++x) {
            row[x].blue = 0;
            row[x].green = 0;
            row[x].red = 0;
        }
    }
}

}  // namespace vantrel
