/*
 * Provides shared pictures that contain no black pixel, and a black check that ignores alpha.
 */
#include "pictures.h"

namespace vantrel {

bool IsBlack(const PixelBGRA& pixel) {
    return pixel.blue == 0 && pixel.green == 0 && pixel.red == 0;
}

BitmapImage PictureWithoutBlack(std::int32_t depth, std::int32_t w, std::int32_t h) {
    BitmapImage image;
    image.ChangeBitDepth(depth);
    image.Resize(w, h);
    for (std::int32_t x = 0; x < w; ++x) {
        for (std::int32_t y = 0; y < h; ++y) {
            // The first two channels are 1 + x % 200 and 1 + y % 200, between 1 and 200, and the
            // third is 90, so none is zero. Alpha wraps modulo 256; for example x=2, y=1 gives 3,
            // 2, 90, 5.
            image.PixelAt(x, y) = PixelBGRA{static_cast<std::uint8_t>(1 + x % 200),
                                            static_cast<std::uint8_t>(1 + y % 200), 90,
                                            static_cast<std::uint8_t>(x + 3 * y)};
        }
    }
    return image;
}

}  // namespace vantrel
