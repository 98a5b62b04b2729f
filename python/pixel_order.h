// Pixels between the library's order (blue, green, red, alpha) and NumPy's RGBA.
// Until the image copies pixels in a chosen order itself, this is the one conversion.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vantrel/bitmap_image.h"

namespace vantrel::python {

// Swaps the first and the third byte of count four-byte pixels, from in to out (which may
// be the same). Whole words, so that the compiler makes it a vector loop: it runs at the
// speed of memory.
inline void SwapRedBlue(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, in + i * 4, 4);
        // Bytes 0 and 2 of the pixel, wherever the machine's byte order puts them.
        const std::uint32_t result =
            std::endian::native == std::endian::little
                ? (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16)
                : (word & 0x00FF00FFu) | ((word >> 16) & 0xFF00u) | ((word & 0xFF00u) << 16);
        std::memcpy(out + i * 4, &result, 4);
    }
}

inline void BgraToRgba(const PixelBGRA* in, std::size_t count, std::uint8_t* out) {
    SwapRedBlue(reinterpret_cast<const std::uint8_t*>(in), count, out);
}

inline void RgbaToBgra(const std::uint8_t* in, std::size_t count, PixelBGRA* out) {
    SwapRedBlue(in, count, reinterpret_cast<std::uint8_t*>(out));
}

}  // namespace vantrel::python
