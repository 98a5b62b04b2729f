/*
 * Converts runs of stored BMP pixel bytes to PixelBGRA pixels and back, choosing the path by bit
 * depth. Decoding goes through a PixelMeaning built once per picture. At 1, 4 and 8 bits its
 * palette supplies the colours. At 16 bits its two 256-entry tables, filled from the masks by
 * Decode16, turn each byte into a partial pixel that Or merges. Encoding maps indexed depths
 * through a NearestColourLookup, reusing the previous index while neighbouring pixels repeat,
 * always packs 16 bits as 5-6-5, and copies 24 and 32 bits byte by byte. Depths other than 1, 4,
 * 8, 16, 24 and 32 leave the output untouched.
 */
#include "pixel_rows.h"

#include <cstring>

namespace vantrel {

namespace {

// The mask shifted right until its highest set bit is bit 4 or lower.
std::uint8_t Channel(std::uint16_t mask, std::uint16_t value) {
    // Example: the 5-5-5 red mask 0x7C00 needs shift 10 to come down to 31, and the 6-bit green
    // mask 0x07E0 needs shift 6, which drops its lowest bit. The result is at most 31 × 8 = 248. A
    // zero mask never shifts and gives 0.
    unsigned shift = 0;
    while ((static_cast<unsigned>(mask) >> shift) > 31u)
        ++shift;
    return static_cast<std::uint8_t>(((value & mask) >> shift) * 8u);
}

// The OR of two pixels' four bytes, each taken as one word: a bitwise OR treats every
// byte alike whatever the host's byte order.
PixelBGRA Or(const PixelBGRA& a, const PixelBGRA& b) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::memcpy(&first, &a, sizeof first);
    std::memcpy(&second, &b, sizeof second);
    first |= second;
    PixelBGRA pixel;
    std::memcpy(static_cast<void*>(&pixel), &first, sizeof pixel);
    return pixel;
}

template <int BitsPerPixel>
void DecodeIndexed(const IndexColours& colours, const std::uint8_t* bytes, std::size_t count,
                   PixelBGRA* out) {
    constexpr std::size_t kPerByte = 8 / BitsPerPixel;
    constexpr unsigned kMask = (1u << BitsPerPixel) - 1u;
    std::size_t x = 0;
    // Whole bytes first, then the pixels of a last byte cut short by the row's end.
    for (; x + kPerByte <= count; x += kPerByte) {
        // At four bits per pixel, k = 0 takes bits 7-4 of the byte and k = 1 takes bits 3-0. At
        // one bit, k = 0 takes bit 7.
        const unsigned byte = bytes[x / kPerByte];
        for (std::size_t k = 0; k < kPerByte; ++k)
            out[x + k] = colours[(byte >> (8 - BitsPerPixel * (k + 1))) & kMask];
    }
    // k restarts at 0 for the cut byte. With count 5 at 4 bits, x = 4 reads the high nibble of
    // byte 2, and that byte's low nibble is never read.
    for (std::size_t k = 0; x < count; ++x, ++k)
        out[x] = colours[(bytes[x / kPerByte] >> (8 - BitsPerPixel * (k + 1))) & kMask];
}

template <int BitsPerPixel>
void EncodeIndexed(NearestColourLookup& lookup, const PixelBGRA* pixels, std::size_t count,
                   std::uint8_t* out) {
    constexpr std::size_t kPerByte = 8 / BitsPerPixel;
    // Neighbours in a row are often alike: the last pixel's index is kept.
    PixelBGRA last = count > 0 ? pixels[0] : PixelBGRA{};
    // Looked up before the loop so that lastIndex always matches last. With count 0 no lookup
    // happens and nothing is written.
    unsigned lastIndex = count > 0 ? lookup.Nearest(last) : 0;
    for (std::size_t first = 0; first < count; first += kPerByte) {
        unsigned sum = 0;
        for (std::size_t k = 0; k < kPerByte && first + k < count; ++k) {
            const PixelBGRA pixel = pixels[first + k];
            if (!(pixel == last)) {
                last = pixel;
                lastIndex = lookup.Nearest(pixel);
            }
            // sum starts at 0 for each byte, so the slots past count in the final byte stay 0.
            sum += lastIndex << (8 - BitsPerPixel * (k + 1));
        }
        out[first / kPerByte] = static_cast<std::uint8_t>(sum);
    }
}

}  // namespace

PixelBGRA Decode16(const Masks16& masks, std::uint16_t value) {
    return PixelBGRA{Channel(masks.blue, value), Channel(masks.green, value),
                     Channel(masks.red, value), 0};
}

PixelMeaning::PixelMeaning(std::int32_t pixelDepth, const IndexColours& indexColours,
                           const Masks16& masks)
    : depth(pixelDepth), colours(indexColours) {
    // At other depths the two tables stay all zero, as their initialisers leave them.
    if (depth != 16) return;
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Each table entry is a byte's pixel with the other byte taken as 0. The 16-bit decoder
        // ORs a low-byte entry with a high-byte entry.
        lowByte[byte] = Decode16(masks, static_cast<std::uint16_t>(byte));
        highByte[byte] = Decode16(masks, static_cast<std::uint16_t>(byte << 8));
    }
}

void DecodePixels(const PixelMeaning& meaning, const std::uint8_t* bytes, std::size_t count,
                  PixelBGRA* out) {
    switch (meaning.depth) {
        case 1:
            DecodeIndexed<1>(meaning.colours, bytes, count, out);
            break;
        case 4:
            DecodeIndexed<4>(meaning.colours, bytes, count, out);
            break;
        case 8:
            for (std::size_t x = 0; x < count; ++x)
                out[x] = meaning.colours[bytes[x]];
            break;
        case 16:
            // The first stored byte is the value's low byte.
            for (std::size_t x = 0; x < count; ++x, bytes += 2)
                out[x] = Or(meaning.lowByte[bytes[0]], meaning.highByte[bytes[1]]);
            break;
        case 24:
            for (std::size_t x = 0; x < count; ++x, bytes += 3)
                out[x] = PixelBGRA{bytes[0], bytes[1], bytes[2], 0};
            break;
        case 32:
            for (std::size_t x = 0; x < count; ++x, bytes += 4)
                out[x] = PixelBGRA{bytes[0], bytes[1], bytes[2], bytes[3]};
            break;
        default:
            break;
    }
}

void EncodePixels(std::int32_t depth, NearestColourLookup& lookup, const PixelBGRA* pixels,
                  std::size_t count, std::uint8_t* out) {
    switch (depth) {
        case 1:
            EncodeIndexed<1>(lookup, pixels, count, out);
            break;
        case 4:
            EncodeIndexed<4>(lookup, pixels, count, out);
            break;
        case 8:
            EncodeIndexed<8>(lookup, pixels, count, out);
            break;
        case 16:
            // Always 5-6-5, whatever masks the picture was loaded with; alpha is lost.
            for (std::size_t x = 0; x < count; ++x, out += 2)
                StoreLittleEndian16(out, Pack565(pixels[x]));
            break;
        case 24:
            for (std::size_t x = 0; x < count; ++x, out += 3) {
                out[0] = pixels[x].blue;
                out[1] = pixels[x].green;
                out[2] = pixels[x].red;
            }
            break;
        case 32:
            for (std::size_t x = 0; x < count; ++x, out += 4) {
                out[0] = pixels[x].blue;
                out[1] = pixels[x].green;
                out[2] = pixels[x].red;
                out[3] = pixels[x].alpha;
            }
            break;
        default:
            break;
    }
}

}  // namespace vantrel
