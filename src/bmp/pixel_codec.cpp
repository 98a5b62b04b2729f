#include "bmp/pixel_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

// x86 with GCC or Clang (MinGW included): SSSE3 paths for the 24-bit rows, chosen when
// the processor has it; the plain loops everywhere else.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTREL_SSSE3_ROWS 1
#include <tmmintrin.h>

#include "image/processor_features.h"
#endif

namespace vantrel {

namespace {

// The five bits from the mask's highest set bit down, times 8. A mask whose highest set
// bit lies below bit 4 is moved up until it is bit 4, so that a narrow channel spans the
// whole range too (0x000F gives 0, 16, ... 240) instead of staying dark.
std::uint8_t Channel(std::uint16_t mask, std::uint16_t value) {
    if (mask == 0) return 0;
    const int top = static_cast<int>(std::bit_width(mask)) - 1;
    const unsigned bits = static_cast<unsigned>(value & mask);
    const unsigned five = top >= 4 ? bits >> (top - 4) : bits << (4 - top);
    return static_cast<std::uint8_t>(five * 8u);
}

// 5-6-5: the top five bits of red and blue, the top six of green; alpha is dropped.
std::uint16_t Pack565(PixelBGRA pixel) {
    return static_cast<std::uint16_t>(((pixel.red >> 3) << 11) | ((pixel.green >> 2) << 5) |
                                      (pixel.blue >> 3));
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

static_assert(sizeof(PixelBGRA) == 4, "a pixel is its four stored bytes at 32 bits");

// A 24-bit pixel's three stored bytes and the byte after them, taken as one word with
// that fourth byte cleared: the pixel with alpha 0, whatever the host's byte order.
constexpr std::uint32_t kFirstThreeBytes =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

void StoreWord(PixelBGRA* pixel, std::uint32_t word) {
    std::memcpy(static_cast<void*>(pixel), &word, sizeof word);
}

PixelBGRA Stored24(const std::uint8_t* bytes) {
    return PixelBGRA{bytes[0], bytes[1], bytes[2], 0};
}

#if defined(VANTREL_SSSE3_ROWS)
// Four pixels a shuffle, 16 bytes loaded and stored: the blocks of four that start at
// x with x + 6 <= count, so that 16 bytes from 3x stay inside the row's 3 * count stored
// bytes; the pixels past them go the plain way.
std::size_t Blocks24(std::size_t count) {
    return count >= 6 ? (count - 6) / 4 + 1 : 0;
}

// Index 0x80 gives a 0 byte: alpha.
__attribute__((target("ssse3"))) __m128i WidenShuffle() {
    return _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
}

__attribute__((target("ssse3"))) __m128i NarrowShuffle() {
    return _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
}

__attribute__((target("ssse3"))) void Widen24Ssse3(const std::uint8_t* bytes, std::size_t count,
                                                   PixelBGRA* out) {
    const __m128i shuffle = WidenShuffle();
    const std::size_t end = 4 * Blocks24(count);
    for (std::size_t x = 0; x < end; x += 4) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(stored, shuffle));
    }
    Widen24Plain(bytes + 3 * end, count - end, out + end);
}

// In place: the plain pixels past the blocks first, then the blocks from the last back.
// A block's load (bytes 3x to 3x + 15) lies below every store made before it (from
// 4(x + 4) on).
__attribute__((target("ssse3"))) void Widen24InPlaceSsse3(PixelBGRA* row, std::size_t count) {
    const __m128i shuffle = WidenShuffle();
    const std::size_t end = 4 * Blocks24(count);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    for (std::size_t x = count; x-- > end;)
        row[x] = Stored24(bytes + 3 * x);
    for (std::size_t x = end; x > 0;) {
        x -= 4;
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_shuffle_epi8(stored, shuffle));
    }
}

// Each block stores 16 bytes from 3x, the last four of them 0 and overwritten by the next.
__attribute__((target("ssse3"))) void Narrow24Ssse3(const PixelBGRA* pixels, std::size_t count,
                                                    std::uint8_t* out) {
    const __m128i shuffle = NarrowShuffle();
    const std::size_t end = 4 * Blocks24(count);
    for (std::size_t x = 0; x < end; x += 4) {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_shuffle_epi8(loaded, shuffle));
    }
    Narrow24Plain(pixels + end, count - end, out + 3 * end);
}

bool HasSsse3() {
    return ProcessorHasSsse3();
}
#endif

void Widen24(const std::uint8_t* bytes, std::size_t count, PixelBGRA* out) {
#if defined(VANTREL_SSSE3_ROWS)
    if (HasSsse3()) return Widen24Ssse3(bytes, count, out);
#endif
    Widen24Plain(bytes, count, out);
}

void Widen24InPlace(PixelBGRA* row, std::size_t count) {
#if defined(VANTREL_SSSE3_ROWS)
    if (HasSsse3()) return Widen24InPlaceSsse3(row, count);
#endif
    Widen24InPlacePlain(row, count);
}

void Narrow24(const PixelBGRA* pixels, std::size_t count, std::uint8_t* out) {
#if defined(VANTREL_SSSE3_ROWS)
    if (HasSsse3()) return Narrow24Ssse3(pixels, count, out);
#endif
    Narrow24Plain(pixels, count, out);
}

// Stored bytes through a byte table eight at a time: one load and one store for eight
// bytes, the lookups on a register, and no store that the next lookup must wait for.
// A byte goes back where it came from, so the host's byte order does not matter.
void MapBytes(const std::array<std::uint8_t, 256>& map, std::uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        std::uint64_t mapped = 0;
        for (unsigned shift = 0; shift < 64; shift += 8)
            mapped |= std::uint64_t{map[(word >> shift) & 0xFFu]} << shift;
        std::memcpy(bytes + at, &mapped, sizeof mapped);
    }
    for (; at < size; ++at)
        bytes[at] = map[bytes[at]];
}

// A 16-bit stored value, low byte first, taken from or put into a 16-bit lane of a word
// read from memory.
std::uint16_t LaneValue(std::uint16_t lane) {
    if constexpr (std::endian::native == std::endian::little) return lane;
    return static_cast<std::uint16_t>((lane >> 8) | (lane << 8));
}

// The same for 16-bit values through a 64 K table, four to a word.
void MapValues16(const std::vector<std::uint16_t>& map, std::uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        std::uint64_t mapped = 0;
        for (unsigned shift = 0; shift < 64; shift += 16) {
            const auto lane = static_cast<std::uint16_t>(word >> shift);
            mapped |= std::uint64_t{LaneValue(map[LaneValue(lane)])} << shift;
        }
        std::memcpy(bytes + at, &mapped, sizeof mapped);
    }
    for (; at + 2 <= size; at += 2)
        StoreLittleEndian16(bytes + at, map[LoadLittleEndian16(bytes + at)]);
}

// Every byte ANDed with mask, eight at a time.
void AndBytes(std::uint8_t mask, std::uint8_t* bytes, std::size_t size) {
    const std::uint64_t wordMask = mask * std::uint64_t{0x0101010101010101u};
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        word &= wordMask;
        std::memcpy(bytes + at, &word, sizeof word);
    }
    for (; at < size; ++at)
        bytes[at] &= mask;
}

// A value's bits in keep, and its bits in up one bit higher.
std::uint16_t MovedBits(std::uint16_t value, std::uint16_t keep, std::uint16_t up) {
    return static_cast<std::uint16_t>(((value & up) << 1) | (value & keep));
}

// A 16-bit value in all four lanes of a word.
std::uint64_t EveryLane(std::uint16_t value) {
    return std::uint64_t{value} * 0x0001000100010001u;
}

// A word read from memory with its four 16-bit lanes as stored values, low byte first,
// or back: nothing to do on a little-endian host, each lane's two bytes swapped on a
// big-endian one.
std::uint64_t LittleEndianLanes(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return word;
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
    return ((word & kLowBytes) << 8) | ((word >> 8) & kLowBytes);
}

template <int BitsPerPixel>
void DecodeIndexed(const IndexColours& colours, const std::uint8_t* bytes, std::size_t count,
                   PixelBGRA* out) {
    constexpr std::size_t kPerByte = 8 / BitsPerPixel;
    constexpr unsigned kMask = (1u << BitsPerPixel) - 1u;
    std::size_t x = 0;
    // Whole bytes first, then the pixels of a last byte cut short by the row's end.
    for (; x + kPerByte <= count; x += kPerByte) {
        const unsigned byte = bytes[x / kPerByte];
        for (std::size_t k = 0; k < kPerByte; ++k)
            out[x + k] = colours[(byte >> (8 - BitsPerPixel * (k + 1))) & kMask];
    }
    for (std::size_t k = 0; x < count; ++x, ++k)
        out[x] = colours[(bytes[x / kPerByte] >> (8 - BitsPerPixel * (k + 1))) & kMask];
}

template <int BitsPerPixel, typename Nearest>
void EncodeIndexed(Nearest& lookup, const PixelBGRA* pixels, std::size_t count, std::uint8_t* out) {
    constexpr std::size_t kPerByte = 8 / BitsPerPixel;
    // Neighbours in a row are often alike: the last pixel's index is kept.
    PixelBGRA last = count > 0 ? pixels[0] : PixelBGRA{};
    unsigned lastIndex = count > 0 ? lookup.Nearest(last) : 0;
    for (std::size_t first = 0; first < count; first += kPerByte) {
        unsigned sum = 0;
        for (std::size_t k = 0; k < kPerByte && first + k < count; ++k) {
            const PixelBGRA pixel = pixels[first + k];
            if (!(pixel == last)) {
                last = pixel;
                lastIndex = lookup.Nearest(pixel);
            }
            sum += lastIndex << (8 - BitsPerPixel * (k + 1));
        }
        out[first / kPerByte] = static_cast<std::uint8_t>(sum);
    }
}

}  // namespace

// 24 bits, alpha 0: a load, an AND and a store a pixel. Every pixel but the last reads
// the next one's first byte along with its own three.
void Widen24Plain(const std::uint8_t* bytes, std::size_t count, PixelBGRA* out) {
    if (count == 0) return;
    for (std::size_t x = 0; x + 1 < count; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + 3 * x, sizeof word);
        StoreWord(out + x, word & kFirstThreeBytes);
    }
    out[count - 1] = Stored24(bytes + 3 * (count - 1));
}

// The same over stored bytes at the start of the pixels' own memory, from the last pixel
// back: pixel x goes to bytes 4x to 4x + 3, which hold stored bytes of pixels from x on
// only, all read by then.
void Widen24InPlacePlain(PixelBGRA* row, std::size_t count) {
    if (count == 0) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    row[count - 1] = Stored24(bytes + 3 * (count - 1));
    for (std::size_t x = count - 1; x-- > 0;) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + 3 * x, sizeof word);
        StoreWord(row + x, word & kFirstThreeBytes);
    }
}

// 24 bits: each pixel's four bytes stored whole, three bytes on from the last; the
// fourth (alpha) is then overwritten by the next pixel's blue. The last stores three.
void Narrow24Plain(const PixelBGRA* pixels, std::size_t count, std::uint8_t* out) {
    if (count == 0) return;
    for (std::size_t x = 0; x + 1 < count; ++x)
        std::memcpy(out + 3 * x, pixels + x, sizeof(PixelBGRA));
    std::memcpy(out + 3 * (count - 1), pixels + count - 1, 3);
}

PixelBGRA Decode16(const Masks16& masks, std::uint16_t value) {
    return PixelBGRA{Channel(masks.blue, value), Channel(masks.green, value),
                     Channel(masks.red, value), 0};
}

IndexColours ColoursOf(const PixelBGRA* palette, std::size_t count) {
    IndexColours colours;
    colours.fill(BlankPixel);
    std::copy_n(palette, std::min(count, colours.size()), colours.begin());
    return colours;
}

PixelMeaning::PixelMeaning(std::int32_t pixelDepth, const IndexColours& indexColours,
                           const Masks16& masks)
    : depth(pixelDepth), colours(indexColours) {
    if (depth != 16) return;
    for (unsigned byte = 0; byte < 256; ++byte) {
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
            for (std::size_t x = 0; x < count; ++x, bytes += 2)
                out[x] = Or(meaning.lowByte[bytes[0]], meaning.highByte[bytes[1]]);
            break;
        case 24:
            if (meaning.keepAlpha24) {
                for (std::size_t x = 0; x < count; ++x, bytes += 3) {
                    out[x].blue = bytes[0];
                    out[x].green = bytes[1];
                    out[x].red = bytes[2];
                }
            } else {
                Widen24(bytes, count, out);
            }
            break;
        case 32:
            // Blue, green, red and alpha, as a pixel lies in memory.
            if (count > 0) std::memcpy(static_cast<void*>(out), bytes, count * sizeof(PixelBGRA));
            break;
        default:
            break;
    }
}

bool DecodesInPlace(std::int32_t depth) {
    return depth == 24 || depth == 32;
}

void DecodeInPlace(std::int32_t depth, PixelBGRA* row, std::size_t count) {
    // At 32 bits the stored bytes are the pixels already.
    if (depth == 24) Widen24InPlace(row, count);
}

template <typename Nearest>
void EncodePixels(std::int32_t depth, Nearest& nearest, const PixelBGRA* pixels, std::size_t count,
                  std::uint8_t* out) {
    switch (depth) {
        case 1:
            EncodeIndexed<1>(nearest, pixels, count, out);
            break;
        case 4:
            EncodeIndexed<4>(nearest, pixels, count, out);
            break;
        case 8:
            EncodeIndexed<8>(nearest, pixels, count, out);
            break;
        case 16:
            for (std::size_t x = 0; x < count; ++x, out += 2)
                StoreLittleEndian16(out, Pack565(pixels[x]));
            break;
        case 24:
            Narrow24(pixels, count, out);
            break;
        case 32:
            if (count > 0) std::memcpy(out, pixels, count * sizeof(PixelBGRA));
            break;
        default:
            break;
    }
}

template void EncodePixels<PaletteSearch>(std::int32_t, PaletteSearch&, const PixelBGRA*,
                                          std::size_t, std::uint8_t*);
template void EncodePixels<NearestColourLookup>(std::int32_t, NearestColourLookup&,
                                                const PixelBGRA*, std::size_t, std::uint8_t*);

StoredRowMap::StoredRowMap(std::int32_t depth, const std::vector<PixelBGRA>& palette,
                           const Masks16& masks)
    : depth_(depth),
      palette_(palette),
      meaning_(depth, ColoursOf(palette_.data(), palette_.size()), masks),
      lookup_(IsIndexedDepth(depth)
                  ? std::make_unique<NearestColourLookup>(palette_.data(), palette_.size())
                  : nullptr) {
    // Every stored value through the codec and back, all at once: each byte at 1, 4 and
    // 8 bits (several pixels each), each value at 16. At 24 and 32 bits every value
    // comes back as it was.
    if (IsIndexedDepth(depth_) || depth_ == 16) {
        const std::size_t values = depth_ == 16 ? std::size_t{1} << 16 : 256;
        const std::size_t valueBytes = depth_ == 16 ? 2 : 1;
        const std::size_t pixels = values * valueBytes * 8 / static_cast<std::size_t>(depth_);
        std::vector<std::uint8_t> stored(values * valueBytes);
        for (std::size_t value = 0; value < values; ++value) {
            for (std::size_t k = 0; k < valueBytes; ++k)
                stored[value * valueBytes + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
        std::vector<PixelBGRA> decoded(pixels);
        DecodePixels(meaning_, stored.data(), pixels, decoded.data());
        Encode(decoded.data(), pixels, stored.data());
        identity_ = true;
        if (depth_ == 16) {
            map16_.resize(values);
            for (std::size_t value = 0; value < values; ++value) {
                map16_[value] = LoadLittleEndian16(stored.data() + 2 * value);
                identity_ = identity_ && map16_[value] == value;
            }
        } else {
            for (std::size_t value = 0; value < values; ++value) {
                byteMap_[value] = stored[value];
                identity_ = identity_ && stored[value] == value;
            }
        }
    } else {
        identity_ = true;
    }
    if (IsIndexedDepth(depth_) && !identity_) {
        masksBits_ = true;
        for (unsigned byte = 0; byte < 256 && masksBits_; ++byte)
            masksBits_ = byteMap_[byte] == (byte & byteMap_[0xFF]);
    }
    // Each bit alone comes back kept, one bit higher or not at all; then every value is
    // checked against what those bits give.
    if (depth_ == 16 && !identity_) {
        movesBits_ = map16_[0] == 0;
        for (unsigned bit = 0; bit < 16 && movesBits_; ++bit) {
            const unsigned alone = map16_[std::size_t{1} << bit];
            if (alone == (1u << bit)) {
                keep16_ = static_cast<std::uint16_t>(keep16_ | alone);
            } else if (bit < 15 && alone == (1u << (bit + 1))) {
                up16_ = static_cast<std::uint16_t>(up16_ | (1u << bit));
            } else {
                movesBits_ = alone == 0;
            }
        }
        for (std::size_t value = 0; value < map16_.size() && movesBits_; ++value)
            movesBits_ =
                map16_[value] == MovedBits(static_cast<std::uint16_t>(value), keep16_, up16_);
    }
    const std::array<PixelBGRA, 24> blank = [] {
        std::array<PixelBGRA, 24> pixels;
        pixels.fill(BlankPixel);
        return pixels;
    }();
    Encode(blank.data(), blank.size(), blank_.data());
}

void StoredRowMap::Encode(const PixelBGRA* pixels, std::size_t count, std::uint8_t* out) {
    if (lookup_) {
        EncodePixels(depth_, *lookup_, pixels, count, out);
    } else {
        PaletteSearch none{nullptr, 0};  // not asked at 16, 24 and 32 bits
        EncodePixels(depth_, none, pixels, count, out);
    }
}

void StoredRowMap::Rewrite(std::uint8_t* bytes, std::size_t count) const {
    const auto size = static_cast<std::size_t>(PixelBytes(count, depth_));
    if (movesBits_) {
        MoveBits(bytes, size);
    } else if (depth_ == 16 && !identity_) {
        MapValues16(map16_, bytes, size);
    } else if (masksBits_) {
        AndBytes(byteMap_[0xFF], bytes, size);
    } else if (!identity_) {
        MapBytes(byteMap_, bytes, size);
    }
    ClearUnusedBits(bytes, count);
}

void StoredRowMap::FillBlank(std::uint8_t* bytes, std::size_t count) const {
    const auto size = static_cast<std::size_t>(PixelBytes(count, depth_));
    // The pattern holds whole pixels, all alike, so it repeats from any pixel on; then
    // what is filled doubles with each copy.
    std::size_t filled = std::min(size, static_cast<std::size_t>(PixelBytes(24, depth_)));
    std::memcpy(bytes, blank_.data(), filled);
    while (filled < size) {
        const std::size_t more = std::min(filled, size - filled);
        std::memcpy(bytes + filled, bytes, more);
        filled += more;
    }
    ClearUnusedBits(bytes, count);
}

StoredColour StoredRowMap::Stored(PixelBGRA colour) {
    StoredColour stored;
    Encode(&colour, 1, stored.bytes.data());
    // At 1 and 4 bits the index sits in the byte's highest bits.
    if (depth_ < 8) stored.bytes[0] = static_cast<std::uint8_t>(stored.bytes[0] >> (8 - depth_));
    return stored;
}

void StoredRowMap::Paint(std::uint8_t* bytes, std::size_t from, std::size_t to,
                         const StoredColour& colour) const {
    if (depth_ < 8) {
        const auto bits = static_cast<unsigned>(depth_);
        for (std::size_t x = from; x < to; ++x) {
            const std::size_t bit = x * bits;
            const unsigned shift = 8 - bits - bit % 8;
            const unsigned mask = ((1u << bits) - 1u) << shift;
            std::uint8_t& byte = bytes[bit / 8];
            byte = static_cast<std::uint8_t>((byte & ~mask) | (unsigned{colour.bytes[0]} << shift));
        }
        return;
    }
    const auto size = static_cast<std::size_t>(depth_ / 8);
    // The fourth byte of a 32-bit pixel is its alpha, which painting keeps.
    const std::size_t colourBytes = depth_ == 32 ? 3 : size;
    for (std::size_t x = from; x < to; ++x)
        std::memcpy(bytes + x * size, colour.bytes.data(), colourBytes);
}

void StoredRowMap::ClearUnusedBits(std::uint8_t* bytes, std::size_t count) const {
    // Only the last byte of a row can hold bits past its last pixel.
    const std::uint8_t unused = UnusedBitsOfLastByte(count, depth_);
    if (unused != 0) {
        const auto size = static_cast<std::size_t>(PixelBytes(count, depth_));
        bytes[size - 1] &= static_cast<std::uint8_t>(~unused);
    }
}

void StoredRowMap::MoveBits(std::uint8_t* bytes, std::size_t size) const {
    const std::uint64_t keep = EveryLane(keep16_);
    const std::uint64_t up = EveryLane(up16_);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        // Each lane's bits, moved or not, stay inside it: up16_ never holds bit 15.
        word = LittleEndianLanes(word);
        word = ((word & up) << 1) | (word & keep);
        word = LittleEndianLanes(word);
        std::memcpy(bytes + at, &word, sizeof word);
    }
    for (; at + 2 <= size; at += 2)
        StoreLittleEndian16(bytes + at, MovedBits(LoadLittleEndian16(bytes + at), keep16_, up16_));
}

}  // namespace vantrel
