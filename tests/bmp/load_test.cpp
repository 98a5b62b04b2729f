/*
 * Checks that BitmapImage loads BMP data, and refuses it, the same way from a string path, a
 * std::filesystem::path and a byte span in memory. Every case runs through LoadTest::LoadBytes,
 * which loads the bytes both ways, then once more through the bool-returning Load, and requires
 * one outcome and one resulting image. Tests first Paint the fixture's image with distinctive
 * content, so a refusal can be seen to leave it untouched or to reset it to the 1 × 1 default
 * while keeping a resolution. Cases cover the order of header checks, cuts in headers, tables and
 * rows, placement by biSize and bfOffBits, and 16-bit masks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "support/bmp_builder.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

// White with alpha 0: what the tests expect for pixels the file never supplied and for colour
// table entries it never set.
constexpr PixelBGRA kWhite0{255, 255, 255, 0};
constexpr PixelBGRA kPainted{9, 8, 7, 6};
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Gives a path's UTF-8 bytes as a std::string, for the helpers that take string paths.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// Alpha 0, as loaded 24-bit pixels and the standard palette colours carry.
PixelBGRA Bgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return PixelBGRA{blue, green, red, 0};
}

// A colour table entry per index that no standard palette holds.
PixelBGRA TableColour(std::int32_t index) {
    // For index 5 this gives {5, 6, 195, 0x36}.
    const auto i = static_cast<std::uint8_t>(index);
    return PixelBGRA{i, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(200 - i),
                     static_cast<std::uint8_t>(i ^ 0x33)};
}

// Appends entries 0 to entries − 1 to the builder's colour table, in order.
void AddTable(BmpBuilder& bmp, std::int32_t entries) {
    for (std::int32_t i = 0; i < entries; ++i)
        bmp.colourTable.push_back(TableColour(i));
}

// Packs each value low byte first, the order BMP pixel data stores 16-bit values in.
std::vector<std::uint8_t> Le16(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t value : values)
        AppendLittleEndian16(bytes, value);
    return bytes;
}

// One image serves every load in a test, so each load starts from whatever Paint or the previous
// load left.
class LoadTest : public ::testing::Test {
  protected:
    LoadOutcome Load(const BmpBuilder& bmp) { return LoadBytes(bmp.Bytes()); }

    // Every case loads from a file and, into a copy of the image as it was, from the
    // same bytes in memory: the same outcome and the same image.
    LoadOutcome LoadBytes(const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(path, bytes);
        // The copy is taken before the file load, so both loads start from the same prior content,
        // which some refusals keep.
        BitmapImage fromMemory = image;
        std::error_code reason;
        const LoadOutcome outcome = image.LoadFile(path.c_str(), &reason);
        // A file that opens is refused for what it holds, and says so as its reason.
        EXPECT_EQ(reason,
                  outcome == LoadOutcome::Loaded ? std::error_code{} : make_error_code(outcome));
        EXPECT_EQ(fromMemory.LoadFromMemory(std::as_bytes(std::span(bytes))), outcome);
        ExpectSameImage(fromMemory, image);
        // The bool form, a third load of the same file, must return true only for Loaded.
        EXPECT_EQ(image.Load(path.c_str()), outcome == LoadOutcome::Loaded);
        return outcome;
    }

    // ASSERT on the sizes ends the helper before the pixel loops could index past the smaller
    // image. All 256 palette entries are compared, whatever the depth.
    static void ExpectSameImage(const BitmapImage& a, const BitmapImage& b) {
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        EXPECT_EQ(a.BitDepth(), b.BitDepth());
        EXPECT_EQ(a.XPelsPerMeter(), b.XPelsPerMeter());
        EXPECT_EQ(a.YPelsPerMeter(), b.YPelsPerMeter());
        EXPECT_EQ(a.HasPalette(), b.HasPalette());
        for (std::int32_t i = 0; i < 256; ++i)
            EXPECT_EQ(a.PaletteEntry(i), b.PaletteEntry(i)) << "palette entry " << i;
        for (std::int32_t y = 0; y < a.Height(); ++y) {
            for (std::int32_t x = 0; x < a.Width(); ++x)
                ASSERT_EQ(a.PixelValue(x, y), b.PixelValue(x, y)) << "pixel " << x << ", " << y;
        }
    }

    // An image with content of its own that a refusal may or may not touch.
    void Paint() {
        // Content that no test file here carries: 8 bits, 3 × 2, entry 5 and pixel (2, 1) painted,
        // and a resolution of 111 × 222. This makes a kept image and a reset image easy to tell
        // apart.
        ASSERT_TRUE(image.ChangeBitDepth(8));
        ASSERT_TRUE(image.Resize(3, 2));
        ASSERT_TRUE(image.SetPaletteEntry(5, kPainted));
        image.PixelAt(2, 1) = kPainted;
        image.SetPelsPerMeter(111, 222);
    }

    // The default a reset leaves: 1 × 1 at 1 bit, a black and white palette, and a white pixel
    // with alpha 0. Each caller checks the resolution itself, since refusals differ in where it
    // comes from.
    void ExpectReset() {
        EXPECT_EQ(image.Width(), 1);
        EXPECT_EQ(image.Height(), 1);
        EXPECT_EQ(image.BitDepth(), 1);
        EXPECT_EQ(image.PixelValue(0, 0), kWhite0);
        EXPECT_EQ(image.PaletteEntry(0), Bgr(0, 0, 0));
        EXPECT_EQ(image.PaletteEntry(1), Bgr(255, 255, 255));
    }

    void ExpectPaintedUntouched() {
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.BitDepth(), 8);
        EXPECT_EQ(image.PaletteEntry(5), kPainted);
        EXPECT_EQ(image.PixelValue(2, 1), kPainted);
        EXPECT_EQ(image.XPelsPerMeter(), 111);
        EXPECT_EQ(image.YPelsPerMeter(), 222);
    }

    // dir is declared before path because members are initialised in declaration order, and path
    // is built from dir.
    TempDir dir;
    std::string path = dir.Path("in.bmp");
    BitmapImage image;
};

// A valid 2 × 2, 24-bit file with a resolution of its own.
BmpBuilder Valid24() {
    // Rows of 6 pixel bytes padded to 8. The resolution 2835 × 1000 differs from Paint's and from
    // the 3780 default, so the refusal test can tell it came from the file.
    BmpBuilder bmp(2, 2, 24);
    bmp.info.biXPelsPerMeter = 2835;
    bmp.info.biYPelsPerMeter = 1000;
    bmp.Row({1, 2, 3, 4, 5, 6}).Row({7, 8, 9, 10, 11, 12});
    return bmp;
}

TEST_F(LoadTest, RefusalsSayWhyAndLeaveTheImageAsDocumented) {
    // Unchanged means the painted content survives. ResetWithFileResolution means the image is
    // reset yet takes the file's resolution, so those refusals come after the info header has been
    // read.
    enum class After { Unchanged, ResetWithFileResolution };
    struct Case {
        const char* name;
        std::function<void(BmpBuilder&)> change;
        LoadOutcome outcome;
        After after;
    };
    // Where a case breaks two rules, its outcome shows which check comes first: compression before
    // depth, and a bad width before a negative height. Bitfields pass only at 16 bits. 'MB' holds
    // the right bytes in the wrong order and is refused like any other signature.
    const Case cases[] = {
        {"signature BA", [](BmpBuilder& b) { b.file.bfType = 0x4142; }, LoadOutcome::NotBmp,
         After::Unchanged},
        {"signature MB", [](BmpBuilder& b) { b.file.bfType = 0x424D; }, LoadOutcome::NotBmp,
         After::Unchanged},
        // A file of one byte is judged by that byte ('B' alone is cut short, below).
        {"one byte, not B",
         [](BmpBuilder& b) {
             // 0x4D58 is written low byte first, so with cutAt 1 the file holds only 'X'.
             b.file.bfType = 0x4D58;  // 'X' first
             b.cutAt = 1;
         },
         LoadOutcome::NotBmp, After::Unchanged},
        {"12-byte header", [](BmpBuilder& b) { b.info.biSize = 12; },
         LoadOutcome::UnsupportedHeader, After::ResetWithFileResolution},
        {"39-byte header", [](BmpBuilder& b) { b.info.biSize = 39; },
         LoadOutcome::UnsupportedHeader, After::ResetWithFileResolution},
        {"RLE8", [](BmpBuilder& b) { b.info.biCompression = 1; },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        {"RLE4", [](BmpBuilder& b) { b.info.biCompression = 2; },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        {"compression 4", [](BmpBuilder& b) { b.info.biCompression = 4; },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        {"compression 2^32-1", [](BmpBuilder& b) { b.info.biCompression = 0xFFFFFFFFu; },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        {"compression 6 (alpha bitfields)", [](BmpBuilder& b) { b.info.biCompression = 6; },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        {"bitfields at 24 bits", [](BmpBuilder& b) { b.info.biCompression = 3; },
         LoadOutcome::UnsupportedMasks, After::ResetWithFileResolution},
        {"bitfields at 32 bits",
         [](BmpBuilder& b) {
             b.info.biCompression = 3;
             // Bitfields at 32 bits are refused too; only 16 bits accepts them, as the case at 16
             // bits below shows.
             b.info.biBitCount = 32;
         },
         LoadOutcome::UnsupportedMasks, After::ResetWithFileResolution},
        {"bitfields at 8 bits",
         [](BmpBuilder& b) {
             b.info.biCompression = 3;
             b.info.biBitCount = 8;
         },
         LoadOutcome::UnsupportedMasks, After::ResetWithFileResolution},
        // The compression is judged before the depth, masks or not.
        {"bitfields at 15 bits",
         [](BmpBuilder& b) {
             b.info.biCompression = 3;
             b.info.biBitCount = 15;
         },
         LoadOutcome::UnsupportedMasks, After::ResetWithFileResolution},
        {"RLE8 at 15 bits",
         [](BmpBuilder& b) {
             b.info.biCompression = 1;
             b.info.biBitCount = 15;
         },
         LoadOutcome::UnsupportedCompression, After::ResetWithFileResolution},
        // Masks at 16 bits pass the compression check, and a later check still refuses.
        {"bitfields at 16 bits, top-down",
         [](BmpBuilder& b) {
             b.info.biCompression = 3;
             b.info.biBitCount = 16;
             b.info.biHeight = -2;
         },
         LoadOutcome::TopDown, After::ResetWithFileResolution},
        {"depth 0", [](BmpBuilder& b) { b.info.biBitCount = 0; }, LoadOutcome::UnsupportedDepth,
         After::ResetWithFileResolution},
        {"depth 2", [](BmpBuilder& b) { b.info.biBitCount = 2; }, LoadOutcome::UnsupportedDepth,
         After::ResetWithFileResolution},
        {"depth 15", [](BmpBuilder& b) { b.info.biBitCount = 15; }, LoadOutcome::UnsupportedDepth,
         After::ResetWithFileResolution},
        {"depth 64", [](BmpBuilder& b) { b.info.biBitCount = 64; }, LoadOutcome::UnsupportedDepth,
         After::ResetWithFileResolution},
        {"width 0", [](BmpBuilder& b) { b.info.biWidth = 0; }, LoadOutcome::BadDimensions,
         After::ResetWithFileResolution},
        {"width -1", [](BmpBuilder& b) { b.info.biWidth = -1; }, LoadOutcome::BadDimensions,
         After::ResetWithFileResolution},
        {"width min", [](BmpBuilder& b) { b.info.biWidth = kIntMin; }, LoadOutcome::BadDimensions,
         After::ResetWithFileResolution},
        {"width and height -1",
         [](BmpBuilder& b) {
             b.info.biWidth = -1;
             b.info.biHeight = -1;
         },
         LoadOutcome::BadDimensions, After::ResetWithFileResolution},
        {"height 0", [](BmpBuilder& b) { b.info.biHeight = 0; }, LoadOutcome::BadDimensions,
         After::ResetWithFileResolution},
        {"top-down", [](BmpBuilder& b) { b.info.biHeight = -10; }, LoadOutcome::TopDown,
         After::ResetWithFileResolution},
        {"height min", [](BmpBuilder& b) { b.info.biHeight = kIntMin; }, LoadOutcome::TopDown,
         After::ResetWithFileResolution},
        {"one column past the cap",
         [](BmpBuilder& b) {
             // (2^14 + 1) × 2^14 is 2^28 + 2^14 pixels, while each side alone is small.
             b.info.biWidth = (1 << 14) + 1;
             b.info.biHeight = 1 << 14;
         },
         LoadOutcome::TooLarge, After::ResetWithFileResolution},
        {"one pixel past the cap in one row", [](BmpBuilder& b) { b.info.biWidth = (1 << 28) + 1; },
         LoadOutcome::TooLarge, After::ResetWithFileResolution},
        {"largest width and height",
         [](BmpBuilder& b) {
             // kIntMax × kIntMax does not fit in 32 bits; the refusal must still be TooLarge.
             b.info.biWidth = kIntMax;
             b.info.biHeight = kIntMax;
         },
         LoadOutcome::TooLarge, After::ResetWithFileResolution},
        {"largest width at 32 bits",
         [](BmpBuilder& b) {
             // A single row of kIntMax pixels at 4 bytes each needs 4 × kIntMax bytes, also beyond
             // 32 bits.
             b.info.biWidth = kIntMax;
             b.info.biHeight = 1;
             b.info.biBitCount = 32;
         },
         LoadOutcome::TooLarge, After::ResetWithFileResolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from painted content and a fresh Valid24 file.
        Paint();
        BmpBuilder bmp = Valid24();
        c.change(bmp);
        EXPECT_EQ(Load(bmp), c.outcome);
        if (c.after == After::Unchanged) {
            ExpectPaintedUntouched();
        } else {
            ExpectReset();
            // The file's 2835 × 1000, not Paint's 111 × 222.
            EXPECT_EQ(image.XPelsPerMeter(), 2835);
            EXPECT_EQ(image.YPelsPerMeter(), 1000);
        }
    }
}

TEST_F(LoadTest, FilesCutInsideTheHeadersAreResetKeepingTheResolution) {
    const std::vector<std::uint8_t> whole = Valid24().Bytes();
    // Cut at 0: an empty file keeps the default signature and is refused as cut short.
    for (std::size_t cut = 0; cut < 54; ++cut) {
        // Every length up to 53 bytes, one short of the 54 header bytes, is refused as truncated.
        // Even when the cut falls after the resolution fields, the resolution stays Paint's 111 ×
        // 222, unlike the refusals above, which take the file's.
        SCOPED_TRACE(cut);
        Paint();
        EXPECT_EQ(LoadBytes(std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut)),
                  LoadOutcome::HeaderTruncated);
        ExpectReset();
        EXPECT_EQ(image.XPelsPerMeter(), 111);
        EXPECT_EQ(image.YPelsPerMeter(), 222);
    }
}

TEST_F(LoadTest, ShortOldHeaderFilesAreRefusedForTheirHeader) {
    // A 1 × 1, 24-bit file with the 12-byte header of old OS/2 files: 30 bytes in all.
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    // bfSize 30 is 14 bytes of file header, the 12-byte header and one 4-byte row.
    AppendLittleEndian32(bytes, 30);
    AppendLittleEndian32(bytes, 0);
    // bfOffBits 26 = 14 + 12. Then come biSize 12 and four 16-bit fields: width 1, height 1,
    // planes 1 and depth 24.
    AppendLittleEndian32(bytes, 26);
    AppendLittleEndian32(bytes, 12);
    AppendLittleEndian16(bytes, 1);
    AppendLittleEndian16(bytes, 1);
    AppendLittleEndian16(bytes, 1);
    AppendLittleEndian16(bytes, 24);
    // One pixel's 3 bytes and one byte of padding.
    bytes.insert(bytes.end(), {10, 20, 30, 0});
    Paint();
    EXPECT_EQ(LoadBytes(bytes), LoadOutcome::UnsupportedHeader);
    ExpectReset();
    // The resolution stays Paint's, unlike the 40-byte-header refusals, which take the file's.
    EXPECT_EQ(image.XPelsPerMeter(), 111);
}

TEST_F(LoadTest, MissingFilesNullPathsAndFoldersCannotBeOpened) {
    Paint();
    std::error_code reason;
    EXPECT_EQ(image.LoadFile(dir.Path("missing.bmp").c_str(), &reason), LoadOutcome::CannotOpen);
    // A missing file's reason is the system's no-such-file error, not an outcome code.
    EXPECT_EQ(reason, std::errc::no_such_file_or_directory) << reason.message();
    ExpectReset();
    EXPECT_EQ(image.XPelsPerMeter(), 111);
    Paint();
    // A null path gives CannotOpen even without a reason argument, and the bool form reports
    // false.
    EXPECT_EQ(image.LoadFile(nullptr), LoadOutcome::CannotOpen);
    EXPECT_FALSE(image.Load(nullptr));
    ExpectReset();
    EXPECT_EQ(image.YPelsPerMeter(), 222);
    // A folder may open as a stream, but reading it fails: not a file cut short.
    Paint();
    EXPECT_EQ(image.LoadFile(dir.Root().c_str(), &reason), LoadOutcome::CannotOpen);
    // For a folder, the reason is a non-zero error in the generic category, whatever the
    // platform's exact code.
    EXPECT_EQ(reason.category(), std::generic_category());
    EXPECT_NE(reason.value(), 0);
    ExpectReset();
}

// Paths as std::filesystem::path, names beyond ASCII included, and the reasons in the
// path forms.
TEST_F(LoadTest, FilesystemPathsLoadAsUtf8PathsDo) {
    // A name with a non-ASCII letter, written through its UTF-8 bytes and loaded through the path
    // object.
    const std::filesystem::path named = std::filesystem::path(dir.Root()) / u8"b\u00e9ton.bmp";
    WriteFileBytes(Utf8(named), Valid24().Bytes());
    // Set to an error first, so the check below shows that a successful load clears it.
    std::error_code reason = std::make_error_code(std::errc::io_error);
    ASSERT_TRUE(image.Load(named, &reason));
    EXPECT_FALSE(reason);
    // (0, 1) holds the file's first stored row: rows are stored bottom first, and y counts from
    // the top.
    EXPECT_EQ(image.PixelValue(0, 1), Bgr(1, 2, 3));
    EXPECT_EQ(image.LoadFile(named.parent_path() / "missing.bmp", &reason),
              LoadOutcome::CannotOpen);
    EXPECT_EQ(reason, std::errc::no_such_file_or_directory);
}

TEST_F(LoadTest, DirectColourRowsLoadBottomRowFirst) {
    Paint();
    BmpBuilder bmp(3, 2, 24);
    // Negative and zero resolutions are expected to load as stored.
    bmp.info.biXPelsPerMeter = -5;
    bmp.info.biYPelsPerMeter = 0;
    bmp.Row({1, 2, 3, 4, 5, 6, 7, 8, 9}).Row({10, 11, 12, 13, 14, 15, 16, 17, 18});
    ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.BitDepth(), 24);
    EXPECT_FALSE(image.HasPalette());
    EXPECT_EQ(image.XPelsPerMeter(), -5);
    EXPECT_EQ(image.YPelsPerMeter(), 0);
    // The first stored row lands at y = 1, the bottom of a 2-row image.
    EXPECT_EQ(image.PixelValue(0, 1), Bgr(1, 2, 3));
    EXPECT_EQ(image.PixelValue(2, 1), Bgr(7, 8, 9));
    EXPECT_EQ(image.PixelValue(0, 0), Bgr(10, 11, 12));
    EXPECT_EQ(image.PixelValue(2, 0), Bgr(16, 17, 18));

    // At 32 bits the fourth byte of each pixel is kept as alpha; at 24 bits alpha is 0.
    BmpBuilder bmp32(2, 1, 32);
    bmp32.Row({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(Load(bmp32), LoadOutcome::Loaded);
    EXPECT_EQ(image.BitDepth(), 32);
    EXPECT_EQ(image.PixelValue(0, 0), (PixelBGRA{1, 2, 3, 4}));
    EXPECT_EQ(image.PixelValue(1, 0), (PixelBGRA{5, 6, 7, 8}));
}

TEST_F(LoadTest, IndexedRowsTakeTheFilesColourTable) {
    struct Case {
        std::uint16_t depth;
        std::int32_t width;
        std::vector<std::uint8_t> row;
        std::vector<std::int32_t> indices;
    };
    // Indices are packed from the high bits down. At 1 bit, 0xA5 is 1010 0101, and the top bit of
    // 0x80 gives the ninth pixel. At 4 bits, 0x12 gives 1 and 2, and the high half of 0x3F gives
    // 3, its low half being padding.
    const Case cases[] = {
        {1, 9, {0xA5, 0x80}, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
        {4, 3, {0x12, 0x3F}, {1, 2, 3}},
        {8, 5, {0, 1, 128, 254, 255}, {0, 1, 128, 254, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        BmpBuilder bmp(c.width, 2, c.depth);
        // A full table of 2^depth entries; the second stored row is all index 0.
        AddTable(bmp, 1 << c.depth);
        bmp.Row(c.row).Row(std::vector<std::uint8_t>(c.row.size(), 0));
        ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
        EXPECT_EQ(image.BitDepth(), c.depth);
        for (std::int32_t i = 0; i < (1 << c.depth); ++i)
            EXPECT_EQ(image.PaletteEntry(i), TableColour(i)) << i;
        for (std::int32_t x = 0; x < c.width; ++x) {
            EXPECT_EQ(image.PixelValue(x, 1), TableColour(c.indices[x])) << x;
            EXPECT_EQ(image.PixelValue(x, 0), TableColour(0)) << x;
        }
    }
}

// Where the colour table and the rows are found: the table right after the info header,
// as many entries as fit before bfOffBits (at most 2^depth), the rows at bfOffBits
// whenever that lies ahead of the reader, never earlier and never by seeking back.
TEST_F(LoadTest, ColourTableAndRowsFollowTheHeaderSizeAndOffset) {
    struct Case {
        const char* name;
        std::uint16_t depth;
        std::uint32_t biSize;
        std::int32_t tableEntries;  // written to the file
        std::size_t gapBytes;
        std::optional<std::uint32_t> offBits;  // when not where the pieces put the rows
        std::int32_t entriesRead;              // the rest is white
    };
    // Worked examples: "4 bits, 20 entries" reads only 2^4 = 16. "17 entries and 2 bytes" puts the
    // rows at 54 + 68 + 2 = 124, and (124 − 54) / 4 leaves room for 17 whole entries, not 18.
    // Offsets of 20 and 100 lie inside the header, so no entry fits and all of them stay white.
    const Case cases[] = {
        {"8 bits, full table", 8, 40, 256, 0, {}, 256},
        {"8 bits, 16 entries", 8, 40, 16, 0, {}, 16},
        {"8 bits, no table", 8, 40, 0, 0, {}, 0},
        {"8 bits, full table and 22 bytes", 8, 40, 256, 22, {}, 256},
        {"8 bits, 17 entries and 2 bytes", 8, 40, 17, 2, {}, 17},
        {"4 bits, 20 entries", 4, 40, 20, 0, {}, 16},
        {"1 bit, 2 entries and 3 bytes", 1, 40, 2, 3, {}, 2},
        {"4 bits, offset inside the header", 4, 40, 0, 0, 20, 0},
        {"8 bits, 108-byte header", 8, 108, 256, 0, {}, 256},
        {"4 bits, 124-byte header", 4, 124, 16, 0, {}, 16},
        {"1 bit, 64-byte header and 6 bytes", 1, 64, 2, 6, {}, 2},
        {"8 bits, 124-byte header, 3 entries", 8, 124, 3, 0, {}, 3},
        {"4 bits, 108-byte header, offset inside it", 4, 108, 0, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder bmp(4, 2, c.depth);
        bmp.info.biSize = c.biSize;
        AddTable(bmp, c.tableEntries);
        bmp.gap.assign(c.gapBytes, 0xFF);
        bmp.fixedOffBits = c.offBits;
        // Pixel indices 0, 1, 0, 1 at every depth; the rows are marked by their first byte
        // only when they start where they should.
        const std::vector<std::uint8_t> rowBytes = c.depth == 1 ? std::vector<std::uint8_t>{0x50}
                                                   : c.depth == 4
                                                       ? std::vector<std::uint8_t>{0x01, 0x01}
                                                       : std::vector<std::uint8_t>{0, 1, 0, 1};
        bmp.Row(rowBytes).Row(rowBytes);
        ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
        for (std::int32_t i = 0; i < (1 << c.depth); ++i) {
            EXPECT_EQ(image.PaletteEntry(i), i < c.entriesRead ? TableColour(i) : kWhite0)
                << "entry " << i;
        }
        // With the table read, pixels 0 and 1 show whether the rows start at bfOffBits;
        // without it every entry, and so every pixel, is white.
        for (std::int32_t y = 0; y < 2; ++y) {
            for (std::int32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(image.PixelValue(x, y), c.entriesRead > 1 ? TableColour(x % 2) : kWhite0)
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(LoadTest, DirectColourRowsStartAtTheOffsetWhateverTheHeaderSize) {
    struct Case {
        const char* name;
        std::uint16_t depth;
        std::uint32_t biSize;
        std::size_t gapBytes;
    };
    const Case cases[] = {
        {"24 bits, 6-byte gap", 24, 40, 6},
        {"24 bits, 108-byte header", 24, 108, 0},
        {"32 bits, 124-byte header and 2 bytes", 32, 124, 2},
        {"24 bits, gap over several skip chunks", 24, 40, 10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder bmp(1, 2, c.depth);
        bmp.info.biSize = c.biSize;
        // Gap bytes of 0xAB would show up in the pixels if the rows were read from the wrong
        // place.
        bmp.gap.assign(c.gapBytes, 0xAB);
        // One pixel per row: at 24 bits bytes 1, 2 and 3 are the pixel and 4 is padding; at 32
        // bits all four bytes are the pixel.
        bmp.Row({1, 2, 3, 4}).Row({5, 6, 7, 8});
        ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
        const std::uint8_t alpha = c.depth == 32 ? 4 : 0;
        EXPECT_EQ(image.PixelValue(0, 1), (PixelBGRA{1, 2, 3, alpha}));
        EXPECT_EQ(image.PixelValue(0, 0),
                  (PixelBGRA{5, 6, 7, c.depth == 32 ? std::uint8_t{8} : std::uint8_t{0}}));
    }
}

TEST_F(LoadTest, HostileOffsetsAndHeaderSizesEndAtTheEndOfTheFile) {
    // An offset far behind the data: nothing is allocated for it, the rows are missing.
    BmpBuilder farRows = Valid24();
    // 0x7FFFFFFF lies far past the file's end; the load still succeeds, with every pixel white.
    farRows.fixedOffBits = 0x7FFFFFFFu;
    ASSERT_EQ(Load(farRows), LoadOutcome::Loaded);
    EXPECT_EQ(image.PixelValue(1, 1), kWhite0);

    // From 2^31 up the offset counts as negative, as a signed 32-bit number: no gap, the
    // rows follow the headers, as if the offset were 54.
    ASSERT_EQ(Load(Valid24()), LoadOutcome::Loaded);
    // The pixel as a normal load gives it, the reference for the negative offsets below.
    const PixelBGRA stored = image.PixelValue(1, 1);
    ASSERT_NE(stored, kWhite0);
    for (const std::uint32_t offset : {0x80000000u, 0xFFFFFFFFu}) {
        BmpBuilder negative = Valid24();
        negative.fixedOffBits = offset;
        ASSERT_EQ(Load(negative), LoadOutcome::Loaded) << offset;
        EXPECT_EQ(image.PixelValue(1, 1), stored) << offset;
    }

    // A header that claims to run far beyond the file: no colour table entry fits.
    BmpBuilder farTable(2, 1, 8);
    // A table that would start near 2^32 bytes in, far past the file's end.
    farTable.info.biSize = 0xFFFFFFF0u;
    farTable.fixedFillSize = 0;
    AddTable(farTable, 256);
    farTable.Row({1, 2});
    ASSERT_EQ(Load(farTable), LoadOutcome::Loaded);
    // Entry 1 is white although the file holds 256 entries after the 40 bytes: none of them lies
    // where biSize places the table.
    EXPECT_EQ(image.PaletteEntry(1), kWhite0);

    // A table that claims more entries than the file holds.
    BmpBuilder longTable(2, 1, 4);
    AddTable(longTable, 3);
    // The offset leaves room for all 16 entries, but the file ends after 3.
    longTable.fixedOffBits = 0x7FFFFFFFu;
    ASSERT_EQ(Load(longTable), LoadOutcome::Loaded);
    EXPECT_EQ(image.PaletteEntry(2), TableColour(2));
    EXPECT_EQ(image.PaletteEntry(3), Bgr(0, 128, 128)) << "not in the file: standard colour";

    // A negative offset holds no table at all: every entry white with alpha 0.
    longTable.fixedOffBits = 0x80000000u;
    // 0x80000000 counts as negative, so no entry fits before it, not even the 3 in the file.
    ASSERT_EQ(Load(longTable), LoadOutcome::Loaded);
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(image.PaletteEntry(i), kWhite0) << i;
}

TEST_F(LoadTest, CutShortColourTableKeepsStandardColours) {
    BmpBuilder bmp(2, 1, 4);
    AddTable(bmp, 16);
    bmp.Row({0x12});
    // 54 + 20 + 2 = 76 bytes: entries 0 to 4 whole, 2 bytes of entry 5, and no row data.
    bmp.cutAt = 54 + 5 * 4 + 2;  // five entries and half of the sixth
    ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(image.PaletteEntry(i), TableColour(i)) << i;
    // A partly present entry is not taken: entry 5 keeps its standard colour, as does entry 15.
    EXPECT_EQ(image.PaletteEntry(5), Bgr(128, 0, 128));
    EXPECT_EQ(image.PaletteEntry(15), Bgr(255, 255, 255));
    // With no row data the pixel is white with alpha 0, not palette entry 0.
    EXPECT_EQ(image.PixelValue(0, 0), kWhite0);
}

TEST_F(LoadTest, CutShortRowsLeaveTheRowsAboveWhite) {
    BmpBuilder bmp(3, 3, 24);
    bmp.Row({1, 2, 3, 4, 5, 6, 7, 8, 9}).Row({11, 12, 13, 14, 15, 16, 17, 18, 19});
    bmp.rows.pop_back();  // the second stored row is one byte short (its padding)
    // 23 bytes hold the whole first stored row and the second one's 9 pixel bytes; 12 holds only
    // the first row; 0 holds nothing.
    for (std::size_t keep : {bmp.rows.size(), std::size_t{12}, std::size_t{0}}) {
        SCOPED_TRACE(keep);
        BmpBuilder cut = bmp;
        cut.rows.resize(keep);
        ASSERT_EQ(Load(cut), LoadOutcome::Loaded);
        EXPECT_EQ(image.PixelValue(0, 2), keep >= 12 ? Bgr(1, 2, 3) : kWhite0);
        EXPECT_EQ(image.PixelValue(2, 2), keep >= 12 ? Bgr(7, 8, 9) : kWhite0);
        // Even with its 9 pixel bytes present, the second stored row (y = 1) stays white: a row
        // missing part of its padding is not loaded.
        EXPECT_EQ(image.PixelValue(0, 1), kWhite0);
        EXPECT_EQ(image.PixelValue(0, 0), kWhite0);
    }
}

TEST_F(LoadTest, SixteenBitPixelsWithDefaultAndFileMasks) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> masks;  // empty: BI_RGB, 5-5-5
        std::uint32_t biSize;
        std::uint16_t value;
        PixelBGRA expected;
    };
    // As these cases expect, each channel takes its masked bits, keeps at most the top 5, and sets
    // them at the top of the byte with zeros below. For example, 0x07E0 under 5-6-5 is green 63,
    // whose top 5 bits, 31, give 31 << 3 = 248; a 4-bit value of 1 becomes 16; a 3-bit value of 5
    // becomes 160. Mask bits above 15 are ignored.
    const Case cases[] = {
        {"5-5-5 white", {}, 40, 0x7FFF, Bgr(248, 248, 248)},
        {"5-5-5 red", {}, 40, 0x7C00, Bgr(0, 0, 248)},
        {"5-5-5 green", {}, 40, 0x03E0, Bgr(0, 248, 0)},
        {"5-5-5 top bit ignored", {}, 40, 0x8001, Bgr(8, 0, 0)},
        {"5-6-5 white", {0xF800, 0x07E0, 0x001F}, 40, 0xFFFF, Bgr(248, 248, 248)},
        {"5-6-5 green", {0xF800, 0x07E0, 0x001F}, 40, 0x07E0, Bgr(0, 248, 0)},
        {"5-6-5 lowest green bit lost", {0xF800, 0x07E0, 0x001F}, 40, 0x0020, Bgr(0, 0, 0)},
        {"5-6-5 blue 8 green 4 red 8", {0xF800, 0x07E0, 0x001F}, 40, 0x0821, Bgr(8, 0, 8)},
        {"high mask halves ignored", {0xFFFFF800, 0xABCD07E0, 0x1001F}, 40, 0x001F, Bgr(248, 0, 0)},
        {"3-bit mask fills the high bits", {0x00E0, 0, 0}, 40, 0x00A0, Bgr(0, 0, 160)},
        {"4-bit mask moved up to bit 4", {0x000F, 0, 0}, 40, 0x000F, Bgr(0, 0, 240)},
        {"4-bit mask, lowest step", {0x000F, 0, 0}, 40, 0x0001, Bgr(0, 0, 16)},
        {"2-bit mask moved up to bit 4", {0, 0x0003, 0}, 40, 0x0002, Bgr(0, 128, 0)},
        {"2-bit mask full", {0, 0x0003, 0}, 40, 0x0003, Bgr(0, 192, 0)},
        {"1-bit mask at bit 0", {0, 0, 0x0001}, 40, 0x0001, Bgr(128, 0, 0)},
        {"5-bit mask at bit 0 not moved", {0, 0, 0x001F}, 40, 0x0010, Bgr(128, 0, 0)},
        {"4-bit masks of ARGB4444", {0x0F00, 0x00F0, 0x000F}, 40, 0x0F0F, Bgr(240, 0, 240)},
        {"zero masks give 0", {0, 0, 0}, 40, 0xFFFF, Bgr(0, 0, 0)},
        {"masks inside a 108-byte header", {0xF800, 0x07E0, 0x001F}, 108, 0x07E0, Bgr(0, 248, 0)},
        {"masks inside a 124-byte header", {0x001F, 0x07E0, 0xF800}, 124, 0x001F, Bgr(0, 0, 248)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder bmp(1, 2, 16);
        bmp.info.biSize = c.biSize;
        if (!c.masks.empty()) bmp.info.biCompression = 3;
        bmp.masks = c.masks;
        // Width 1: two bytes of pixel and two of padding a row.
        bmp.Row(Le16({c.value})).Row(Le16({0x0000}));
        // Byte 2 is the first row's padding; the 0xFF placed there must not reach the pixel.
        bmp.rows[2] = 0xFF;  // padding is skipped, whatever it holds
        ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
        EXPECT_EQ(image.BitDepth(), 16);
        EXPECT_FALSE(image.HasPalette());
        EXPECT_EQ(image.PixelValue(0, 1), c.expected);
        // The second stored row holds 0x0000 and lands at y = 0.
        EXPECT_EQ(image.PixelValue(0, 0), Bgr(0, 0, 0));
    }
}

TEST_F(LoadTest, SixteenBitRowsStartAtTheOffset) {
    BmpBuilder bmp(2, 1, 16);
    bmp.info.biCompression = 3;
    bmp.masks = {0xF800, 0x07E0, 0x001F};
    // Two gap bytes of 0xFF between the 12 mask bytes and the rows.
    bmp.gap = Le16({0xFFFF});
    bmp.Row(Le16({0x001F, 0xF800}));
    ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
    // 0x001F is blue 31, giving 248; 0xF800 is red 31, also giving 248.
    EXPECT_EQ(image.PixelValue(0, 0), Bgr(248, 0, 0));
    EXPECT_EQ(image.PixelValue(1, 0), Bgr(0, 0, 248));

    // An offset inside the mask block: the rows follow the masks.
    bmp.gap.clear();
    // Offset 54 falls among the mask bytes at 54 to 65. The reader does not go back, so the rows
    // are read straight after the masks.
    bmp.fixedOffBits = 54;
    ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
    EXPECT_EQ(image.PixelValue(0, 0), Bgr(248, 0, 0));
}

TEST_F(LoadTest, SixteenBitDataCutShortRepeatsTheLastValue) {
    BmpBuilder bmp(3, 2, 16);
    // One 3-pixel row of 6 bytes plus 2 of padding, then a single byte of the next row.
    bmp.Row(Le16({0x001F, 0x03E0, 0x7C00}));
    bmp.rows.push_back(0x00);  // the next row's first pixel, one byte of it, is black
    ASSERT_EQ(Load(bmp), LoadOutcome::Loaded);
    EXPECT_EQ(image.PixelValue(2, 1), Bgr(0, 0, 248));
    // The second stored row (y = 0) holds one byte only, so each of its pixels repeats the last
    // whole value read, 0x7C00, which gives red 248.
    for (std::int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(image.PixelValue(x, 0), Bgr(0, 0, 248)) << x;

    // Without any pixel data every pixel decodes the starting value 0: black.
    BmpBuilder empty(2, 2, 16);
    // All black at 16 bits, unlike the white that missing rows give at other depths.
    ASSERT_EQ(Load(empty), LoadOutcome::Loaded);
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(image.PixelValue(x, y), Bgr(0, 0, 0));
    }
}

TEST_F(LoadTest, PreviousContentDoesNotLeakIntoALoad) {
    BmpBuilder palette8(2, 2, 8);
    AddTable(palette8, 256);
    palette8.Row({1, 2}).Row({3, 4});
    ASSERT_EQ(Load(palette8), LoadOutcome::Loaded);
    // A pixel painted after the load, which the next load must not keep.
    image.PixelAt(0, 0) = kPainted;

    // A smaller load at another depth, with rows missing: white, not the old pixels.
    BmpBuilder small(2, 2, 4);
    // Only two entries lie before the rows' offset, so entry 2 and up are white, and with no rows
    // every pixel is white.
    AddTable(small, 2);
    ASSERT_EQ(Load(small), LoadOutcome::Loaded);
    EXPECT_EQ(image.BitDepth(), 4);
    EXPECT_EQ(image.PixelValue(0, 0), kWhite0);
    EXPECT_EQ(image.PaletteEntry(1), TableColour(1));
    EXPECT_EQ(image.PaletteEntry(2), kWhite0);
}

}  // namespace
}  // namespace vantrel
