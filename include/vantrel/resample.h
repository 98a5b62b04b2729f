// Bilinear rescaling of an image in place, and the library's one global setting, the
// warning switch.
#pragma once

#include <cstdint>

#include <vantrel/bitmap_image.h>

namespace vantrel {

// Rescales image by mode (upper or lower case) and value:
//   'P' value percent of both sides,  'W' width value, height in proportion,
//   'H' height value, width in proportion,  'F' the longer side (height when square).
// Sides below 1 become 1. The result is a 24-bit image without palette; every alpha is
// 0 except the bottom-right pixel's, which keeps the source's bottom-right alpha.
// False, image unchanged, for an unknown mode letter, for a new size whose side does
// not fit 32 bits or whose pixel count exceeds MaxPixelCount, and when memory runs out.
// On every path a resolution field holding 0 is set to DefaultPelsPerMeter, because the
// working copy reads the resolution through the dots-per-inch getters.
bool ResampleImage(BitmapImage& image, char mode, std::int32_t value);

// The warning switch, on when the library is loaded, shared by all threads. It changes
// no result: while it is on, ResampleImage formats a warning text for an unknown mode
// letter and then drops it, since the library prints nothing and keeps no log.
void WarningsOn();
void WarningsOff();
bool WarningsEnabled();

}  // namespace vantrel
