// Pictures and pixel checks that several test programs share.
#pragma once

#include <cstdint>

#include "vantrel/bitmap_image.h"

namespace vantrel {

// Blue, green and red 0, whatever the alpha: what the corner painting leaves.
bool IsBlack(const PixelBGRA& pixel);

// A w × h picture at depth with no black pixel, so that every black pixel after a job
// was painted by it; its colours and alphas differ from pixel to pixel.
BitmapImage PictureWithoutBlack(std::int32_t depth, std::int32_t w, std::int32_t h);

}  // namespace vantrel
