#include "reference_reader.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "bmp/layout.h"

namespace vantrel {

namespace {

constexpr PixelBGRA kWhiteTransparent{255, 255, 255, 0};

// The file's bytes by offset; a field the file does not hold whole is absent.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Size() const { return size_; }
    bool Holds(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    const std::uint8_t* At(std::uint64_t offset) const {
        return data_ + static_cast<std::size_t>(offset);
    }
    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        if (!Holds(offset, 2)) return std::nullopt;
        return LoadLittleEndian16(At(offset));
    }
    std::uint32_t U32(std::uint64_t offset) const { return LoadLittleEndian32(At(offset)); }
    std::int32_t I32(std::uint64_t offset) const { return static_cast<std::int32_t>(U32(offset)); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A complete header against the reader's documented refusals, as the README lists them:
// each rule names what a file must have and the outcome when it has not, and the first
// rule broken decides.
struct Header {
    std::uint32_t biSize;
    std::uint32_t compression;
    std::uint16_t depth;
    std::int32_t width;
    std::int32_t height;
};

struct Rule {
    bool (*holds)(const Header&);
    LoadOutcome otherwise;
};

constexpr Rule kRules[] = {
    // At least the 40-byte info header: older ones (OS/2) lay the fields out otherwise.
    {[](const Header& h) { return h.biSize >= 40; }, LoadOutcome::UnsupportedHeader},
    // Uncompressed (BI_RGB) or channel masks (BI_BITFIELDS); masks with 16 bits a pixel only.
    {[](const Header& h) { return h.compression == 0 || h.compression == 3; },
     LoadOutcome::UnsupportedCompression},
    {[](const Header& h) { return h.compression != 3 || h.depth == 16; },
     LoadOutcome::UnsupportedMasks},
    {[](const Header& h) {
         return h.depth == 1 || h.depth == 4 || h.depth == 8 || h.depth == 16 || h.depth == 24 ||
                h.depth == 32;
     },
     LoadOutcome::UnsupportedDepth},
    {[](const Header& h) { return h.width > 0; }, LoadOutcome::BadDimensions},
    // Negative heights mean rows stored top row first.
    {[](const Header& h) { return h.height >= 0; }, LoadOutcome::TopDown},
    {[](const Header& h) { return h.height != 0; }, LoadOutcome::BadDimensions},
    {[](const Header& h) {
         return static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) <=
                (std::uint64_t{1} << 28);
     },
     LoadOutcome::TooLarge},
};

LoadOutcome Judge(const Header& header) {
    for (const Rule& rule : kRules) {
        if (!rule.holds(header)) return rule.otherwise;
    }
    return LoadOutcome::Loaded;
}

// A 16-bit channel: the mask shifted right until its highest set bit is bit 4 or lower,
// or left until it is bit 4 when it lies lower, then times 8.
std::uint8_t Channel16(std::uint16_t value, std::uint16_t mask) {
    unsigned field = value & mask;
    unsigned top = mask;
    while (top > 31u) {
        top >>= 1;
        field >>= 1;
    }
    while (top != 0 && top < 16u) {
        top <<= 1;
        field <<= 1;
    }
    return static_cast<std::uint8_t>(field * 8u);
}

// Index of pixel x in a stored row of 1, 4 or 8 bits: the leftmost pixel in the highest bits.
unsigned IndexAt(const std::uint8_t* row, std::int32_t x, std::int32_t depth) {
    const auto bit = static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(depth);
    const unsigned byte = row[bit / 8];
    const auto shift = static_cast<unsigned>(8 - depth - static_cast<std::int32_t>(bit % 8));
    return (byte >> shift) & ((1u << depth) - 1u);
}

void DecodeRows(const Bytes& file, std::uint64_t rowsAt, ReferenceImage& image,
                std::uint16_t redMask, std::uint16_t greenMask, std::uint16_t blueMask) {
    const std::uint64_t rowSize = PaddedRowSize(image.width, image.depth);
    const std::uint64_t available = file.Size() > rowsAt ? file.Size() - rowsAt : 0;
    const auto height = static_cast<std::size_t>(image.height);
    image.pixels.assign(static_cast<std::size_t>(image.width) * height, kWhiteTransparent);
    const auto at = [&](std::int32_t x, std::uint64_t k) -> PixelBGRA& {
        // Stored row k (bottom row first) is image row height - 1 - k; k < height, so
        // it fits a size_t on 32-bit hosts too.
        return image.pixels[(height - 1 - static_cast<std::size_t>(k)) *
                                static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)];
    };
    std::uint16_t value = 0;  // 16 bits: the last value read, repeated past the end
    for (std::uint64_t k = 0; k < height; ++k) {
        const std::uint64_t start = k * rowSize;
        if (image.depth == 16) {
            for (std::int32_t x = 0; x < image.width; ++x) {
                const std::uint64_t offset = start + 2 * static_cast<std::uint64_t>(x);
                if (offset + 2 <= available) value = LoadLittleEndian16(file.At(rowsAt + offset));
                at(x, k) = {Channel16(value, blueMask), Channel16(value, greenMask),
                            Channel16(value, redMask), 0};
            }
            continue;
        }
        // Other depths: only whole rows; from the first one missing, white with alpha 0.
        if (start + rowSize > available) break;
        const std::uint8_t* row = file.At(rowsAt + start);
        for (std::int32_t x = 0; x < image.width; ++x) {
            const auto byte =
                static_cast<std::size_t>(x) * static_cast<std::size_t>(image.depth / 8);
            switch (image.depth) {
                case 24:
                    at(x, k) = {row[byte], row[byte + 1], row[byte + 2], 0};
                    break;
                case 32:
                    at(x, k) = {row[byte], row[byte + 1], row[byte + 2], row[byte + 3]};
                    break;
                default:
                    at(x, k) = image.palette[IndexAt(row, x, image.depth)];
                    break;
            }
        }
    }
}

// The forms that only the wide reader takes, read on their own from the format's
// description: the header laid out by its size, a colour table of 3- or 4-byte entries
// as long as the file says, masks of any width scaled to 8 bits, rows top-down, RLE8
// and RLE4 streams decoded command by command.
struct WideHeader {
    std::uint32_t biSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t depth = 0;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
    std::int32_t xPelsPerMeter = DefaultPelsPerMeter;
    std::int32_t yPelsPerMeter = DefaultPelsPerMeter;
    std::uint64_t end = 0;  // the offset after the last field read
};

// The header by its size; nullopt when the file ends before it.
std::optional<WideHeader> ReadWideHeader(const Bytes& file) {
    WideHeader h;
    h.biSize = file.U32(14);
    if (h.biSize == 12) {
        if (!file.Holds(14, 12)) return std::nullopt;
        h.width = *file.U16(18);
        h.height = *file.U16(20);
        h.depth = *file.U16(24);
        h.end = 26;
        return h;
    }
    if (h.biSize < 40) {
        // OS/2 2.x: whole 4-byte fields up to the header's size.
        const std::uint64_t fields = 16 + (h.biSize - 16) / 4 * 4;
        if (h.biSize < 16 || !file.Holds(14, fields))
            return h.biSize < 16 ? std::optional(h) : std::nullopt;
        h.width = file.I32(18);
        h.height = file.I32(22);
        h.depth = *file.U16(28);
        if (fields >= 20) h.compression = file.U32(30);
        if (fields >= 28) h.xPelsPerMeter = file.I32(38);
        if (fields >= 32) h.yPelsPerMeter = file.I32(42);
        if (fields >= 36) h.clrUsed = file.U32(46);
        h.end = 14 + fields;
        return h;
    }
    h.width = file.I32(18);
    h.height = file.I32(22);
    h.depth = *file.U16(28);
    h.compression = file.U32(30);
    h.xPelsPerMeter = file.I32(38);
    h.yPelsPerMeter = file.I32(42);
    h.clrUsed = file.U32(46);
    h.end = HeadersSize;
    return h;
}

bool OneRun(std::uint32_t mask) {
    if (mask == 0) return true;
    while ((mask & 1u) == 0)
        mask >>= 1;
    return (mask & (mask + 1u)) == 0;
}

LoadOutcome JudgeWide(const WideHeader& h) {
    const bool os2 =
        h.biSize < 40 || (h.biSize > 40 && h.biSize <= 64 && h.biSize != 52 && h.biSize != 56);
    if (h.biSize < 12 || (h.biSize > 12 && h.biSize < 16)) return LoadOutcome::UnsupportedHeader;
    const bool masks = !os2 && (h.compression == 3 || h.compression == 6);
    const bool rle = h.compression == 1 || h.compression == 2;
    if (masks && h.depth != 16 && h.depth != 32) return LoadOutcome::UnsupportedMasks;
    if (h.compression != 0 && !masks && !rle) return LoadOutcome::UnsupportedCompression;
    if (h.depth != 1 && h.depth != 4 && h.depth != 8 && h.depth != 16 && h.depth != 24 &&
        h.depth != 32)
        return LoadOutcome::UnsupportedDepth;
    if ((h.compression == 1 && h.depth != 8) || (h.compression == 2 && h.depth != 4))
        return LoadOutcome::UnsupportedCompression;
    if (h.width <= 0) return LoadOutcome::BadDimensions;
    if (h.height < 0 && rle) return LoadOutcome::TopDown;
    if (h.height == 0 || h.height == INT32_MIN) return LoadOutcome::BadDimensions;
    const std::uint64_t rows = h.height < 0 ? static_cast<std::uint64_t>(-std::int64_t{h.height})
                                            : static_cast<std::uint64_t>(h.height);
    if (static_cast<std::uint64_t>(h.width) * rows > (std::uint64_t{1} << 28))
        return LoadOutcome::TooLarge;
    return LoadOutcome::Loaded;
}

std::uint8_t Scaled(std::uint32_t word, std::uint32_t mask) {
    if (mask == 0) return 0;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const std::uint64_t maximum = mask >> shift;
    const std::uint64_t value = (word & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

ReferenceImage ReadWide(const Bytes& file, ReferenceImage image, std::uint64_t maxPixels) {
    const std::optional<WideHeader> read = ReadWideHeader(file);
    if (!read) {
        image.outcome = LoadOutcome::HeaderTruncated;
        return image;
    }
    const WideHeader& h = *read;
    // A header the wide reader lays out by its size has its own resolution fields.
    if (h.biSize == 12 || (h.biSize >= 16 && h.biSize < 40)) {
        image.xPelsPerMeter = h.xPelsPerMeter;
        image.yPelsPerMeter = h.yPelsPerMeter;
    }
    image.outcome = JudgeWide(h);
    if (image.outcome != LoadOutcome::Loaded) return image;
    image.xPelsPerMeter = h.xPelsPerMeter;
    image.yPelsPerMeter = h.yPelsPerMeter;
    const bool topDown = h.height < 0;
    image.width = h.width;
    image.height = topDown ? -h.height : h.height;
    image.depth = h.depth;
    const std::uint32_t offBits = file.U32(10);
    const bool offsetNegative = offBits > 0x7FFFFFFFu;
    std::uint64_t readUpTo = h.end;

    std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};  // red, green, blue, alpha
    if (h.depth <= 8) {
        BitmapImage standard;
        standard.ChangeBitDepth(h.depth);
        const std::uint64_t entrySize = h.biSize == 12 ? 3 : 4;
        const std::uint64_t entries = std::uint64_t{1} << h.depth;
        const std::uint64_t tableStart = std::uint64_t{FileHeaderSize} + h.biSize;
        const std::uint64_t tableBytes =
            !offsetNegative && offBits > tableStart ? offBits - tableStart : 0;
        std::uint64_t count = std::min(tableBytes / entrySize, entries);
        if (h.clrUsed > 0) count = std::min<std::uint64_t>(count, h.clrUsed);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint64_t at = tableStart + entrySize * i;
            if (i >= count) {
                image.palette.push_back(kWhiteTransparent);
            } else if (file.Holds(at, entrySize)) {
                const std::uint8_t* entry = file.At(at);
                image.palette.push_back(
                    {entry[0], entry[1], entry[2], entrySize == 4 ? entry[3] : std::uint8_t{0}});
            } else {
                image.palette.push_back(standard.PaletteEntry(static_cast<std::int32_t>(i)));
            }
        }
        if (count > 0) readUpTo = tableStart + entrySize * count;
    } else if (h.compression == 3 || h.compression == 6) {
        // Each mask's two halves as far as the file holds them: a low half it lacks
        // keeps the 5-5-5 default, a high half 0; an alpha mask it lacks is 0.
        const bool alpha = h.compression == 6 || h.biSize >= 56;
        for (std::uint64_t i = 0; i < 3; ++i) {
            const std::uint64_t at = HeadersSize + 4 * i;
            masks[i] = file.U16(at).value_or(static_cast<std::uint16_t>(masks[i])) |
                       (std::uint32_t{file.U16(at + 2).value_or(0)} << 16);
        }
        if (alpha && file.Holds(HeadersSize + 12, 4)) masks[3] = file.U32(HeadersSize + 12);
        readUpTo = HeadersSize + (alpha ? 16 : 12);
        if (h.depth == 32 &&
            !(OneRun(masks[0]) && OneRun(masks[1]) && OneRun(masks[2]) && OneRun(masks[3]))) {
            image.outcome = LoadOutcome::UnsupportedMasks;
            return image;
        }
    }
    const std::uint64_t rowsAt =
        offsetNegative ? readUpTo : std::max<std::uint64_t>(readUpTo, offBits);
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    if (static_cast<std::uint64_t>(width) * height > maxPixels) return image;
    image.pixels.assign(width * height, kWhiteTransparent);

    if (h.compression == 1 || h.compression == 2) {
        // Indices by stored row (bottom first); -1: never reached.
        std::vector<int> index(width * height, -1);
        std::size_t x = 0;
        std::size_t y = 0;
        std::uint64_t at = rowsAt;
        const auto byte = [&](std::uint64_t offset) -> std::optional<unsigned> {
            if (!file.Holds(offset, 1)) return std::nullopt;
            return *file.At(offset);
        };
        const auto put = [&](unsigned value) {
            if (x < width && y < height) index[y * width + x] = static_cast<int>(value);
            ++x;
        };
        while (y < height) {
            const auto count = byte(at);
            const auto second = byte(at + 1);
            if (!count || !second) break;
            at += 2;
            if (*count > 0) {
                for (unsigned k = 0; k < *count; ++k)
                    put(h.depth == 8 ? *second : (k % 2 == 0 ? *second >> 4 : *second & 15u));
                continue;
            }
            if (*second == 0) {
                x = 0;
                ++y;
            } else if (*second == 1) {
                break;
            } else if (*second == 2) {
                const auto right = byte(at);
                const auto up = byte(at + 1);
                if (!right || !up) break;
                at += 2;
                x += *right;
                y += *up;
            } else {
                const unsigned n = *second;
                const std::uint64_t bytes = h.depth == 8 ? n : (n + 1) / 2;
                bool whole = true;
                for (unsigned k = 0; k < n && whole; ++k) {
                    const auto b = byte(at + (h.depth == 8 ? k : k / 2));
                    if (!b) {
                        whole = false;
                        break;
                    }
                    put(h.depth == 8 ? *b : (k % 2 == 0 ? *b >> 4 : *b & 15u));
                }
                if (!whole) break;
                at += bytes + bytes % 2;
            }
        }
        // Never reached: white with alpha 0 where the table holds it, else the table's
        // colour that saving that white would pick.
        BitmapImage indexed;
        indexed.ChangeBitDepth(h.depth);
        for (std::size_t i = 0; i < image.palette.size(); ++i)
            indexed.SetPaletteEntry(static_cast<std::int32_t>(i), image.palette[i]);
        const auto blank = std::find(image.palette.begin(), image.palette.end(), kWhiteTransparent);
        const PixelBGRA unreached =
            blank != image.palette.end()
                ? kWhiteTransparent
                : image.palette[indexed.NearestPaletteIndex(kWhiteTransparent)];
        for (std::size_t k = 0; k < height; ++k) {
            for (std::size_t column = 0; column < width; ++column) {
                const int i = index[k * width + column];
                image.pixels[(height - 1 - k) * width + column] =
                    i < 0 ? unreached : image.palette[static_cast<std::size_t>(i)];
            }
        }
        return image;
    }

    const bool masked32 = image.depth == 32 && h.compression != 0;
    if (!topDown && !masked32) {
        // Laid out as the module's files are, with the module's rules for rows cut short.
        image.pixels.clear();
        DecodeRows(file, rowsAt, image, static_cast<std::uint16_t>(masks[0]),
                   static_cast<std::uint16_t>(masks[1]), static_cast<std::uint16_t>(masks[2]));
        return image;
    }
    const std::uint64_t rowSize = PaddedRowSize(image.width, image.depth);
    for (std::size_t fileRow = 0; fileRow < height; ++fileRow) {
        const std::uint64_t start = rowsAt + fileRow * rowSize;
        const std::size_t y = topDown ? fileRow : height - 1 - fileRow;
        // From the first row the file lacks, white with alpha 0.
        if (!file.Holds(start, rowSize)) break;
        const std::uint8_t* row = file.At(start);
        for (std::size_t x = 0; x < width; ++x) {
            PixelBGRA& pixel = image.pixels[y * width + x];
            switch (image.depth) {
                case 16: {
                    const std::uint16_t value = LoadLittleEndian16(row + 2 * x);
                    pixel = {Channel16(value, static_cast<std::uint16_t>(masks[2])),
                             Channel16(value, static_cast<std::uint16_t>(masks[1])),
                             Channel16(value, static_cast<std::uint16_t>(masks[0])), 0};
                    break;
                }
                case 24:
                    pixel = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
                    break;
                case 32: {
                    const std::uint32_t word = LoadLittleEndian32(row + 4 * x);
                    if (h.compression == 0) {
                        pixel = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
                    } else {
                        pixel = {Scaled(word, masks[2]), Scaled(word, masks[1]),
                                 Scaled(word, masks[0]),
                                 masks[3] != 0 ? Scaled(word, masks[3]) : row[4 * x + 3]};
                    }
                    break;
                }
                default:
                    pixel = image.palette[IndexAt(row, static_cast<std::int32_t>(x), image.depth)];
                    break;
            }
        }
    }
    return image;
}

}  // namespace

ReferenceImage ReadReference(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                             Forms forms) {
    const Bytes file(data, size);
    ReferenceImage image;
    // The signature is judged on the bytes the file holds: none is a file cut short, a
    // first byte other than 'B' a foreign one.
    const std::optional<std::uint16_t> type = file.U16(0);
    const bool foreignFirstByte = size >= 1 && data[0] != (BmpSignature & 0xFF);
    if ((type && *type != BmpSignature) || foreignFirstByte) {
        image.outcome = LoadOutcome::NotBmp;
        return image;
    }
    // Read wide, a header of 12 bytes or of 16 to 39 has a layout of its own, which a
    // file shorter than 54 bytes may hold.
    if (size < HeadersSize && forms == Forms::Wide && file.Holds(14, 4) &&
        (file.U32(14) == 12 || (file.U32(14) >= 16 && file.U32(14) < 40)))
        return ReadWide(file, image, maxPixels);
    if (size < HeadersSize) {
        const bool sizeRead = file.Holds(14, 4);
        image.outcome = sizeRead && file.U32(14) < InfoHeaderSize ? LoadOutcome::UnsupportedHeader
                                                                  : LoadOutcome::HeaderTruncated;
        return image;
    }
    const std::uint32_t offBits = file.U32(10);
    const std::uint32_t biSize = file.U32(14);
    const std::int32_t width = file.I32(18);
    const std::int32_t height = file.I32(22);
    const std::uint16_t depth = *file.U16(28);
    const std::uint32_t compression = file.U32(30);
    image.xPelsPerMeter = file.I32(38);
    image.yPelsPerMeter = file.I32(42);
    image.outcome = Judge(Header{biSize, compression, depth, width, height});
    // What the module reads, the wide reader reads as the module does.
    if (image.outcome != LoadOutcome::Loaded && forms == Forms::Wide)
        return ReadWide(file, image, maxPixels);
    if (image.outcome != LoadOutcome::Loaded) return image;

    image.width = width;
    image.height = height;
    image.depth = depth;

    // Where the rows start: at bfOffBits, or right after what was read before them when
    // that lies further on (the reader never goes back). An offset of 2^31 or more is
    // negative to the format's signed arithmetic: no colour table, no gap.
    const bool offsetNegative = offBits > 0x7FFFFFFFu;
    std::uint64_t readUpTo = HeadersSize;
    std::uint16_t redMask = RedMask555;
    std::uint16_t greenMask = GreenMask555;
    std::uint16_t blueMask = BlueMask555;
    if (IsIndexedDepth(depth)) {
        const std::vector<PixelBGRA> standard = StandardPalette(depth);
        const std::uint64_t entries = std::uint64_t{1} << depth;
        const std::uint64_t tableStart = std::uint64_t{FileHeaderSize} + biSize;
        const std::uint64_t tableBytes =
            !offsetNegative && offBits > tableStart ? offBits - tableStart : 0;
        const std::uint64_t count = std::min(tableBytes / ColourTableEntrySize, entries);
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint64_t at = tableStart + ColourTableEntrySize * i;
            if (i >= count) {
                image.palette.push_back(kWhiteTransparent);
            } else if (file.Holds(at, ColourTableEntrySize)) {
                const std::uint8_t* entry = file.At(at);
                image.palette.push_back({entry[0], entry[1], entry[2], entry[3]});
            } else {
                image.palette.push_back(standard[static_cast<std::size_t>(i)]);
            }
        }
        if (count > 0) readUpTo = tableStart + ColourTableEntrySize * count;
    } else if (depth == 16 && compression == CompressionBitfields) {
        // Three 4-byte masks right after the first 40 header bytes; the low half counts.
        redMask = file.U16(HeadersSize).value_or(RedMask555);
        greenMask = file.U16(HeadersSize + 4).value_or(GreenMask555);
        blueMask = file.U16(HeadersSize + 8).value_or(BlueMask555);
        readUpTo = HeadersSize + MaskBlockSize;
    }
    const std::uint64_t rowsAt =
        offsetNegative ? readUpTo : std::max<std::uint64_t>(readUpTo, offBits);

    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels <= maxPixels) DecodeRows(file, rowsAt, image, redMask, greenMask, blueMask);
    return image;
}

}  // namespace vantrel
