// The forms that only the wide reader takes, each read by Load and by the row stream and
// held against the reference reader; the module's reader still refuses them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/file_bytes.h"
#include "support/reference_reader.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace vantrel {
namespace {

void Append16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// An OS/2 file: a 12-byte header with 16-bit sizes and 3-byte table entries, or a
// 2.x header of biSize bytes (16 to 64) in the 40-byte layout cut at its size.
std::vector<std::uint8_t> Os2File(std::uint32_t biSize, int width, int height, int depth,
                                  const std::vector<PixelBGRA>& table,
                                  const std::vector<std::uint8_t>& rows) {
    const std::size_t entry = biSize == 12 ? 3 : 4;
    const std::size_t offBits = 14 + biSize + entry * table.size();
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    Append32(bytes, static_cast<std::uint32_t>(offBits + rows.size()));
    Append32(bytes, 0);
    Append32(bytes, static_cast<std::uint32_t>(offBits));
    Append32(bytes, biSize);
    if (biSize == 12) {
        Append16(bytes, static_cast<unsigned>(width));
        Append16(bytes, static_cast<unsigned>(height));
    } else {
        Append32(bytes, static_cast<std::uint32_t>(width));
        Append32(bytes, static_cast<std::uint32_t>(height));
    }
    Append16(bytes, 1);
    Append16(bytes, static_cast<unsigned>(depth));
    bytes.resize(14 + biSize, 0);  // BI_RGB and the rest 0
    for (const PixelBGRA& colour : table) {
        bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red});
        if (entry == 4) bytes.push_back(0);
    }
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    return bytes;
}

// Stored rows of a little pattern: each row's bytes differ from its neighbours'.
std::vector<std::uint8_t> PatternRow(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> row(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(seed * 37u + i * 11u + 3u);
    return row;
}

BmpBuilder Indexed(int width, int height, std::uint16_t depth, std::size_t colours) {
    BmpBuilder b(width, height, depth);
    for (std::size_t i = 0; i < colours; ++i)
        b.Colour(static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(200 - i * 9),
                 static_cast<std::uint8_t>(i * 13 + 7));
    return b;
}

BmpBuilder Rle8(std::vector<std::uint8_t> stream, int width = 5, int height = 4) {
    BmpBuilder b = Indexed(width, height, 8, 6);
    b.info.biCompression = 1;
    b.rows = std::move(stream);
    return b;
}

BmpBuilder Rle4(std::vector<std::uint8_t> stream, int width = 5, int height = 3) {
    BmpBuilder b = Indexed(width, height, 4, 6);
    b.info.biCompression = 2;
    b.rows = std::move(stream);
    return b;
}

BmpBuilder TopDown(std::uint16_t depth, int width = 5, int height = 3) {
    BmpBuilder b = depth <= 8 ? Indexed(width, -height, depth, std::size_t{1} << depth)
                              : BmpBuilder(width, -height, depth);
    const auto rowBytes = static_cast<std::size_t>((width * depth + 7) / 8);
    for (int y = 0; y < height; ++y)
        b.Row(PatternRow(rowBytes, static_cast<unsigned>(y)));
    return b;
}

BmpBuilder Masked(std::uint16_t depth, std::uint32_t compression, std::uint32_t biSize,
                  std::vector<std::uint32_t> masks, int width = 4, int height = 2) {
    BmpBuilder b(width, height, depth);
    b.info.biSize = biSize;
    b.info.biCompression = compression;
    b.masks = std::move(masks);
    for (int y = 0; y < height; ++y)
        b.Row(PatternRow(static_cast<std::size_t>(width * depth / 8), static_cast<unsigned>(y)));
    return b;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<Case> WideCases() {
    std::vector<Case> cases;
    const auto add = [&cases](const std::string& name, const BmpBuilder& b) {
        cases.push_back({name, b.Bytes()});
    };
    // RLE8: encoded runs, end of line, absolute runs (odd ones padded), delta, end of
    // bitmap; runs past the row's end; a delta past the picture; a stream cut short.
    add("RLE8 runs and end of line", Rle8({3, 1, 2, 2, 0, 0, 5, 4, 0, 0, 1, 3, 0, 0, 2, 5, 0, 1}));
    add("RLE8 odd absolute run",
        Rle8({0, 3, 1, 2, 3, 0, 2, 4, 0, 0, 0, 5, 5, 4, 3, 2, 1, 0, 0, 1}));
    add("RLE8 even absolute run", Rle8({0, 4, 1, 2, 3, 4, 1, 5, 0, 1}));
    add("RLE8 delta", Rle8({1, 1, 0, 2, 2, 1, 2, 3, 0, 0, 0, 2, 1, 1, 1, 4, 0, 1}));
    add("RLE8 run past the row", Rle8({9, 2, 0, 0, 3, 3, 0, 1}));
    add("RLE8 absolute run past the row", Rle8({0, 7, 1, 2, 3, 4, 5, 1, 2, 0, 2, 3, 0, 1}));
    add("RLE8 delta past the picture", Rle8({2, 1, 0, 2, 0, 9, 4, 4, 0, 1}));
    add("RLE8 no end of bitmap", Rle8({5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0, 5, 4, 0, 0}));
    add("RLE8 cut short", Rle8({5, 1, 0, 0, 2, 2}));
    add("RLE8 cut inside an absolute run", Rle8({0, 5, 1, 2}));
    add("RLE8 cut inside a delta", Rle8({1, 1, 0, 2, 1}));
    add("RLE8 empty stream", Rle8({}));
    add("RLE8 index past the table", Rle8({3, 200, 0, 1}));
    add("RLE8 wide row",
        Rle8({255, 1, 255, 2, 0, 9, 1, 2, 3, 4, 5, 1, 2, 3, 4, 0, 0, 0, 0, 1}, 600, 3));
    {
        // A full table without white: unreached pixels take its colour nearest to white.
        BmpBuilder b = Indexed(4, 2, 8, 256);
        b.info.biCompression = 1;
        b.rows = {2, 9, 0, 1};
        add("RLE8 full table", b);
    }
    add("RLE4 runs", Rle4({3, 0x12, 2, 0x33, 0, 0, 5, 0x45, 0, 0, 1, 0x50, 0, 1}));
    add("RLE4 absolute runs", Rle4({0, 3, 0x12, 0x30, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}));
    add("RLE4 delta and clipping",
        Rle4({0, 2, 3, 1, 9, 0x21, 0, 0, 0, 6, 0x12, 0x34, 0x55, 0, 0, 1}));
    add("RLE4 cut short", Rle4({4, 0x12, 0, 0, 0, 4, 0x34}));
    add("RLE4 even width", Rle4({6, 0x21, 0, 0, 0, 6, 0x12, 0x34, 0x50, 0, 0, 1}, 6, 2));

    // Masks at 32 bits in 40-byte, V2 to V5 headers, with and without alpha; at 16 bits
    // with an alpha mask.
    add("32 bits, BI_BITFIELDS, BGRA masks", Masked(32, 3, 40, {0xFF0000, 0xFF00, 0xFF}));
    add("32 bits, BI_BITFIELDS, RGB order", Masked(32, 3, 40, {0xFF, 0xFF00, 0xFF0000}));
    add("32 bits, 10-10-10 masks", Masked(32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}));
    add("32 bits, narrow and wide masks", Masked(32, 3, 40, {0xF, 0x3FFF0, 0x7FFC0000}));
    add("32 bits, a zero mask", Masked(32, 3, 40, {0xFF0000, 0, 0xFF}));
    add("32 bits, V2 header", Masked(32, 3, 52, {0xFF0000, 0xFF00, 0xFF}));
    add("32 bits, V3 header with alpha", Masked(32, 3, 56, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    add("32 bits, V4 header with alpha", Masked(32, 3, 108, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}));
    add("32 bits, V5 header with alpha", Masked(32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    add("32 bits, V5 header without alpha", Masked(32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0}));
    add("32 bits, BI_ALPHABITFIELDS", Masked(32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    add("32 bits, BI_ALPHABITFIELDS 2-10-10-10",
        Masked(32, 6, 40, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}));
    add("32 bits, masks cut short", [] {
        BmpBuilder b = Masked(32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, 4, 3);
        b.cutAt = 66 + 16 + 5;
        return b;
    }());
    add("16 bits, BI_ALPHABITFIELDS 4-4-4-4", Masked(16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}));
    add("16 bits, V5 header 1-5-5-5", Masked(16, 3, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}));

    // A file the module reads is read wide as it reads it: here 16-bit masks in a V5
    // header whose rows start right after the three masks, where the alpha mask would be.
    add("the module's V5 16-bit masks, rows inside the header", [] {
        BmpBuilder b = Masked(16, 3, 124, {0xF800, 0x07E0, 0x001F, 0xFFFF});
        b.fixedOffBits = 66;
        return b;
    }());

    // Top-down at every depth, whole and cut short.
    for (const std::uint16_t depth : std::vector<std::uint16_t>{1, 4, 8, 16, 24, 32}) {
        add("top-down, " + std::to_string(depth) + " bits", TopDown(depth));
        BmpBuilder cut = TopDown(depth, 7, 4);
        cut.cutAt = cut.Bytes().size() - 3;
        add("top-down cut short, " + std::to_string(depth) + " bits", cut);
    }
    add("top-down with masks at 16 bits", [] {
        BmpBuilder b = TopDown(16);
        b.info.biCompression = 3;
        b.masks = {0xF800, 0x07E0, 0x001F};
        return b;
    }());
    add("top-down with masks at 32 bits", [] {
        BmpBuilder b = TopDown(32);
        b.info.biCompression = 3;
        b.info.biSize = 108;
        b.masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
        return b;
    }());

    // OS/2 headers.
    std::vector<PixelBGRA> table16;
    for (int i = 0; i < 16; ++i)
        table16.push_back(
            PixelBGRA{static_cast<std::uint8_t>(i * 16), 9, static_cast<std::uint8_t>(255 - i), 0});
    std::vector<std::uint8_t> rows4;
    for (int y = 0; y < 3; ++y) {
        const std::vector<std::uint8_t> row = PatternRow(4, static_cast<unsigned>(y));
        rows4.insert(rows4.end(), row.begin(), row.end());
    }
    cases.push_back({"OS/2 1.x, 4 bits", Os2File(12, 7, 3, 4, table16, rows4)});
    cases.push_back({"OS/2 1.x, short table",
                     Os2File(12, 7, 3, 4, {table16.begin(), table16.begin() + 5}, rows4)});
    std::vector<std::uint8_t> rows24;
    for (int y = 0; y < 3; ++y) {
        const std::vector<std::uint8_t> row = PatternRow(8, static_cast<unsigned>(y));
        rows24.insert(rows24.end(), row.begin(), row.end());
    }
    cases.push_back({"OS/2 1.x, 24 bits", Os2File(12, 2, 3, 24, {}, rows24)});
    cases.push_back({"OS/2 2.x, 16-byte header", Os2File(16, 7, 3, 4, table16, rows4)});
    cases.push_back({"OS/2 2.x, 64-byte header", Os2File(64, 7, 3, 4, table16, rows4)});
    cases.push_back({"OS/2 2.x, 64-byte header, 24 bits", Os2File(64, 2, 3, 24, {}, rows24)});
    {
        std::vector<std::uint8_t> cut = Os2File(12, 7, 3, 4, table16, rows4);
        cut.resize(20);
        cases.push_back({"OS/2 1.x cut in the header", cut});
    }

    // Short colour tables, as biClrUsed says, in files only the wide reader takes.
    add("short table by biClrUsed, top-down", [] {
        BmpBuilder b = TopDown(8);
        b.info.biClrUsed = 3;
        return b;
    }());
    add("short table by biClrUsed, RLE8", [] {
        BmpBuilder b = Rle8({5, 2, 0, 0, 5, 4, 0, 1});
        b.info.biClrUsed = 3;
        return b;
    }());

    // Still refused when read wide.
    add("JPEG inside", [] {
        BmpBuilder b = TopDown(24);
        b.info.biHeight = 3;
        b.info.biCompression = 4;
        return b;
    }());
    add("PNG inside", [] {
        BmpBuilder b = TopDown(24);
        b.info.biHeight = 3;
        b.info.biCompression = 5;
        return b;
    }());
    add("RLE8 top-down", Rle8({5, 1, 0, 1}, 5, -4));
    add("RLE8 at 4 bits", [] {
        BmpBuilder b = Rle4({2, 0x11, 0, 1});
        b.info.biCompression = 1;
        return b;
    }());
    add("RLE24 of OS/2", [] {
        BmpBuilder b = TopDown(24);
        b.info.biHeight = 3;
        b.info.biCompression = 4;
        b.info.biSize = 64;
        return b;
    }());
    add("OS/2 Huffman", [] {
        BmpBuilder b = TopDown(1);
        b.info.biHeight = 3;
        b.info.biCompression = 3;
        b.info.biSize = 64;
        return b;
    }());
    add("masks at 24 bits", Masked(24, 3, 40, {0xFF0000, 0xFF00, 0xFF}));
    add("scattered mask at 32 bits", Masked(32, 3, 40, {0xF0F0, 0xFF0000, 0xFF}));
    add("depth 2, top-down", [] {
        BmpBuilder b = TopDown(1);
        b.info.biBitCount = 2;
        return b;
    }());
    add("depth 64", Masked(32, 0, 40, {}));
    cases.back().bytes[28] = 64;
    add("13-byte header", [] {
        BmpBuilder b = TopDown(24);
        b.info.biSize = 13;
        return b;
    }());
    add("height INT32_MIN", [] {
        BmpBuilder b = TopDown(24);
        b.info.biHeight = INT32_MIN;
        return b;
    }());
    add("top-down too large", [] {
        BmpBuilder b = TopDown(24);
        b.info.biWidth = 1 << 15;
        b.info.biHeight = -(1 << 14);
        return b;
    }());
    return cases;
}

class WideForms : public ::testing::Test {
  protected:
    TempDir dir;
};

// Each form loads wide as the reference reads it; the module's reader refuses what its
// own reference refuses, and reads the rest exactly as before.
TEST_F(WideForms, LoadAgreesWithTheReferenceReader) {
    for (const Case& c : WideCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("wide.bmp");
        WriteFileBytes(path, c.bytes);
        for (const Forms forms : {Forms::Wide, Forms::Strict}) {
            SCOPED_TRACE(forms == Forms::Wide ? "wide" : "strict");
            const ReferenceImage expected =
                ReadReference(c.bytes.data(), c.bytes.size(), MaxPixelCount, forms);
            BitmapImage image;
            const LoadOutcome outcome = image.LoadFile(path.c_str(), forms);
            ASSERT_EQ(outcome, expected.outcome);
            if (outcome != LoadOutcome::Loaded) continue;
            ASSERT_EQ(image.Width(), expected.width);
            ASSERT_EQ(image.Height(), expected.height);
            ASSERT_EQ(image.BitDepth(), expected.depth);
            for (std::size_t i = 0; i < expected.palette.size(); ++i)
                EXPECT_EQ(image.PaletteEntry(static_cast<std::int32_t>(i)), expected.palette[i])
                    << "entry " << i;
            for (std::int32_t y = 0; y < expected.height; ++y) {
                for (std::int32_t x = 0; x < expected.width; ++x) {
                    ASSERT_EQ(image.PixelValue(x, y),
                              expected.pixels[static_cast<std::size_t>(y * expected.width + x)])
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// The row stream hands out the same pixels, bottom row first, in whole rows and in
// pieces of rows, from the file and from a stream of unknown length.
TEST_F(WideForms, RowStreamGivesLoadsPixels) {
    for (const Case& c : WideCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("wide.bmp");
        WriteFileBytes(path, c.bytes);
        BitmapImage image;
        if (image.LoadFile(path.c_str(), Forms::Wide) != LoadOutcome::Loaded) continue;
        for (const std::size_t buffer : {std::size_t{16}, std::size_t{1} << 16}) {
            for (const bool stream : {false, true}) {
                SCOPED_TRACE("buffer " + std::to_string(buffer) + (stream ? ", stream" : ""));
                BmpReader reader;
                const LoadOutcome opened =
                    stream ? reader.Open(std::fopen(path.c_str(), "rb"), Forms::Wide)
                           : reader.Open(path.c_str(), Forms::Wide);
                ASSERT_EQ(opened, LoadOutcome::Loaded);
                std::int32_t nextRow = 0;
                std::int32_t nextPixel = 0;
                const LoadOutcome read = reader.ReadPixelRows(
                    [&](PixelRows& run) {
                        ASSERT_EQ(run.firstRow, nextRow);
                        ASSERT_EQ(run.firstPixel, nextPixel);
                        for (std::int32_t t = 0; t < run.rows; ++t) {
                            const std::int32_t y = image.Height() - 1 - (run.firstRow + t);
                            for (std::int32_t x = 0; x < run.pixels; ++x) {
                                ASSERT_EQ(run.data[static_cast<std::size_t>(t) * run.stride +
                                                   static_cast<std::size_t>(x)],
                                          image.PixelValue(run.firstPixel + x, y))
                                    << "pixel " << run.firstPixel + x << ", " << y;
                            }
                        }
                        nextPixel = run.rowEnd ? 0 : run.firstPixel + run.pixels;
                        if (run.rowEnd) nextRow = run.firstRow + run.rows;
                    },
                    buffer);
                EXPECT_EQ(read, LoadOutcome::Loaded);
                EXPECT_EQ(nextRow, image.Height());
            }
        }
    }
}

// Pixels the stream never reaches are white with alpha 0, like rows a file lacks; a
// delta moves right and up; runs past the row's end are cut there.
TEST_F(WideForms, RleEscapesPlacePixelsWhereTheyBelong) {
    BmpBuilder b = Rle8({2, 1, 0, 2, 1, 1, 2, 3, 0, 0, 0, 3, 4, 5, 1, 0, 9, 2, 0, 1}, 4, 3);
    const std::string path = dir.Path("rle.bmp");
    b.WriteTo(path);
    BitmapImage image;
    ASSERT_EQ(image.LoadFile(path.c_str(), Forms::Wide), LoadOutcome::Loaded);
    const PixelBGRA white{255, 255, 255, 0};
    const auto colour = [&](int index) { return image.PaletteEntry(index); };
    // Bottom row (y = 2): 1 1, then the delta leaves x = 2 and moves up.
    EXPECT_EQ(image.PixelValue(0, 2), colour(1));
    EXPECT_EQ(image.PixelValue(1, 2), colour(1));
    EXPECT_EQ(image.PixelValue(2, 2), white);
    EXPECT_EQ(image.PixelValue(3, 2), white);
    // Row y = 1: pixels 0 to 2 unreached, then 3 3 from x = 3, the second one cut.
    EXPECT_EQ(image.PixelValue(0, 1), white);
    EXPECT_EQ(image.PixelValue(3, 1), colour(3));
    // Row y = 0: the odd absolute run 4 5 1 and its pad byte, then 9 × 2 cut at the end.
    EXPECT_EQ(image.PixelValue(0, 0), colour(4));
    EXPECT_EQ(image.PixelValue(1, 0), colour(5));
    EXPECT_EQ(image.PixelValue(2, 0), colour(1));
    EXPECT_EQ(image.PixelValue(3, 0), colour(2));
}

// Each mask scaled from its own width: full scale is 255, and a 2-bit alpha of 2 is 170.
TEST_F(WideForms, MasksAt32BitsScaleEachChannelToItsFullRange) {
    BmpBuilder b(1, 1, 32);
    b.info.biCompression = 6;
    b.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    b.Row({0xFF, 0x03, 0x00, 0x80});  // blue 1023, green 0, red 0, alpha 2
    const std::string path = dir.Path("masks.bmp");
    b.WriteTo(path);
    BitmapImage image;
    ASSERT_EQ(image.LoadFile(path.c_str(), Forms::Wide), LoadOutcome::Loaded);
    EXPECT_EQ(image.PixelValue(0, 0), (PixelBGRA{255, 0, 0, 170}));
}

}  // namespace
}  // namespace vantrel
