// The image's pixels into and out of other libraries' buffers (CopyPixelsTo,
// CopyPixelsFrom): each row converted in one pass between the grid's blue, green, red,
// alpha and the order asked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "vantrel/bitmap_image.h"

// x86 with GCC or Clang (MinGW included): SSSE3 shuffles, chosen when the processor has
// them; the plain loops everywhere else and for the pixels past the last whole block.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_SSSE3_ORDER 1
#include <tmmintrin.h>

#include "image/processor_features.h"
#endif

namespace vantrel {

namespace {

std::size_t BytesPerPixel(PixelOrder order) {
    return order == PixelOrder::Rgb8 ? 3 : 4;
}

// Whether a buffer of size bytes holds height rows of width pixels, rowStride apart.
bool Holds(std::size_t size, std::size_t rowStride, std::int32_t width, std::int32_t height,
           PixelOrder order) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * BytesPerPixel(order);
    if (rowStride < rowBytes || size < rowBytes) return false;
    // No product that can overflow: the rows before the last must fit what remains.
    const auto earlierRows = static_cast<std::size_t>(height - 1);
    return earlierRows == 0 || rowStride <= (size - rowBytes) / earlierRows;
}

// Blue and red exchanged, green and alpha kept: BGRA to RGBA and back.
void SwapRedBluePlain(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x, in += 4, out += 4) {
        const std::uint8_t blue = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = blue;
        out[3] = in[3];
    }
}

void NarrowToRgbPlain(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void WidenFromRgbPlain(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0;
    }
}

#if defined(VANTREL_SSSE3_ORDER)
// Four pixels a shuffle. With three-byte pixels on one side, 16 bytes loaded or stored
// from 3x stay inside the row's 3 * count bytes only for blocks with x + 6 <= count; the
// pixels past them go the plain way.
std::size_t ThreeByteBlocks(std::size_t count) {
    return count >= 6 ? (count - 6) / 4 + 1 : 0;
}

__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const std::uint8_t* in, std::size_t count,
                                                       std::uint8_t* out) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const std::size_t end = count / 4 * 4;
    for (std::size_t x = 0; x < end; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm_shuffle_epi8(pixels, shuffle));
    }
    SwapRedBluePlain(in + 4 * end, count - end, out + 4 * end);
}

// Each block stores 16 bytes from 3x, the last four of them 0 and overwritten by the next.
__attribute__((target("ssse3"))) void NarrowToRgbSsse3(const std::uint8_t* in, std::size_t count,
                                                       std::uint8_t* out) {
    const __m128i shuffle =
        _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
    const std::size_t end = 4 * ThreeByteBlocks(count);
    for (std::size_t x = 0; x < end; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_shuffle_epi8(pixels, shuffle));
    }
    NarrowToRgbPlain(in + 4 * end, count - end, out + 3 * end);
}

// Index 0x80 gives a 0 byte: alpha.
__attribute__((target("ssse3"))) void WidenFromRgbSsse3(const std::uint8_t* in, std::size_t count,
                                                        std::uint8_t* out) {
    const __m128i shuffle =
        _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    const std::size_t end = 4 * ThreeByteBlocks(count);
    for (std::size_t x = 0; x < end; x += 4) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm_shuffle_epi8(stored, shuffle));
    }
    WidenFromRgbPlain(in + 3 * end, count - end, out + 4 * end);
}

bool HasSsse3() {
    return ProcessorHasSsse3();
}
#else
constexpr bool HasSsse3() {
    return false;
}
constexpr auto SwapRedBlueSsse3 = SwapRedBluePlain;
constexpr auto NarrowToRgbSsse3 = NarrowToRgbPlain;
constexpr auto WidenFromRgbSsse3 = WidenFromRgbPlain;
#endif

void CopyBytes(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    std::memcpy(out, in, 4 * count);
}

using RowConversion = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

// The grid's rows into the caller's order, and the caller's order into the grid's.
RowConversion ToOrder(PixelOrder order) {
    switch (order) {
        case PixelOrder::Rgba8:
            return HasSsse3() ? SwapRedBlueSsse3 : SwapRedBluePlain;
        case PixelOrder::Rgb8:
            return HasSsse3() ? NarrowToRgbSsse3 : NarrowToRgbPlain;
        case PixelOrder::Bgra8:
            break;
    }
    return CopyBytes;
}

RowConversion FromOrder(PixelOrder order) {
    switch (order) {
        case PixelOrder::Rgba8:
            return HasSsse3() ? SwapRedBlueSsse3 : SwapRedBluePlain;
        case PixelOrder::Rgb8:
            return HasSsse3() ? WidenFromRgbSsse3 : WidenFromRgbPlain;
        case PixelOrder::Bgra8:
            break;
    }
    return CopyBytes;
}

}  // namespace

void BitmapImage::CopyPixelsTo(std::span<std::uint8_t> destination, std::size_t rowStride,
                               PixelOrder order) const {
    if (!Holds(destination.size(), rowStride, width, height, order)) return;
    const RowConversion convert = ToOrder(order);
    const auto columns = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        convert(reinterpret_cast<const std::uint8_t*>(Row(y)), columns,
                destination.data() + static_cast<std::size_t>(y) * rowStride);
    }
}

bool BitmapImage::CopyPixelsFrom(std::span<const std::uint8_t> source, std::size_t rowStride,
                                 PixelOrder order) {
    if (!Holds(source.size(), rowStride, width, height, order)) return false;
    const RowConversion convert = FromOrder(order);
    const auto columns = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        convert(source.data() + static_cast<std::size_t>(y) * rowStride, columns,
                reinterpret_cast<std::uint8_t*>(Row(y)));
    }
    return true;
}

}  // namespace vantrel
