// Writes the fuzz seed corpus: small BMP files of every depth and of the shapes the
// reader must survive (masks, longer headers, gaps, short colour tables, truncations,
// refused headers), built with the tests' BMP builder, and inputs of the
// resample_copies layout for every mode and copy operation, and UTF-16 paths. Run by the fuzz_seeds
// target; the output is deterministic, so regenerating changes nothing unless this
// file changes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "harness/resample_copies_input.h"
#include "support/bmp_builder.h"
#include "support/file_bytes.h"
#include "vantrel/bitmap_image.h"

namespace {

using vantrel::BmpBuilder;
using vantrel::PixelBGRA;
using vantrel::fuzz::CopyOperation;
using vantrel::fuzz::ResampleCopiesInput;

// Multiplying by 37, which is odd and so shares no factor with 256, makes any 256 consecutive
// indexes give all 256 byte values once each. For example, 0 gives 11, 1 gives 48, and 7 gives 270
// & 0xFF = 14.
std::uint8_t PatternByte(std::size_t index) {
    return static_cast<std::uint8_t>((index * 37 + 11) & 0xFF);
}

// A valid picture: the full colour table for indexed depths, then rows of patterned
// bytes (bits × width, padded by the builder).
BmpBuilder Picture(std::int32_t width, std::int32_t height, std::uint16_t depth) {
    BmpBuilder b(width, height, depth);
    // Indexed depths get all 2^depth entries, such as 16 at 4 bits. Each entry has alpha i & 0x0F,
    // so the alphas differ and repeat only after 16 entries.
    if (vantrel::IsIndexedDepth(depth)) {
        for (std::uint32_t i = 0; i < (1u << depth); ++i) {
            b.Colour(PatternByte(3 * i), PatternByte(3 * i + 1), PatternByte(3 * i + 2),
                     static_cast<std::uint8_t>(i & 0x0F));
        }
    }
    // Pixel bytes per row, rounded up to whole bytes. 5 pixels at 1 bit give (5 + 7) / 8 = 1 byte,
    // 9 at 1 bit give 2, and 5 at 24 bits give 15.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row(rowBytes);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = PatternByte(static_cast<std::size_t>(y) * rowBytes + i);
        b.Row(row);
    }
    return b;
}

BmpBuilder Bitfields(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // Always 5 × 3 at 16 bits, the only depth at which the strict reader takes masks.
    BmpBuilder b = Picture(5, 3, 16);
    b.info.biCompression = vantrel::CompressionBitfields;
    b.masks = {red, green, blue};
    return b;
}

// Both helpers take the builder by value and return the changed copy, so calls nest, as in
// LongerHeader(Bitfields(...), 108).
BmpBuilder LongerHeader(BmpBuilder b, std::uint32_t size) {
    b.info.biSize = size;
    return b;
}

BmpBuilder Cut(BmpBuilder b, std::size_t at) {
    b.cutAt = at;
    return b;
}

// name is also the file name: main appends ".bmp" and writes it into the bmp folder.
struct BmpSeed {
    const char* name;
    BmpBuilder builder;
};

std::vector<BmpSeed> BmpSeeds() {
    struct Depth {
        const char* name;
        std::uint16_t depth;
    };
    // One 5 × 3 picture for each of the six supported depths.
    static constexpr Depth kDepths[] = {{"depth1_5x3", 1},   {"depth4_5x3", 4},
                                        {"depth8_5x3", 8},   {"depth16_5x3", 16},
                                        {"depth24_5x3", 24}, {"depth32_5x3", 32}};
    std::vector<BmpSeed> seeds;
    for (const Depth& d : kDepths)
        seeds.push_back({d.name, Picture(5, 3, d.depth)});

    // Odd sizes that leave a partly filled last byte or need padding. At 9 × 1 bit, the second
    // byte of a row holds one pixel. At 1 × 16 bits, each row has 2 pixel bytes.
    seeds.push_back({"depth1_9x2", Picture(9, 2, 1)});
    seeds.push_back({"depth16_1x2", Picture(1, 2, 16)});
    seeds.push_back({"depth24_1x1", Picture(1, 1, 24)});
    seeds.push_back({"depth16_masks_565", Bitfields(0xF800, 0x07E0, 0x001F)});
    // A blue mask of 0 and masks only a few bits wide.
    seeds.push_back({"depth16_masks_narrow_and_zero", Bitfields(0x00E0, 0x000F, 0)});
    // A red mask that lies wholly above the 16 bits of a pixel.
    seeds.push_back({"depth16_masks_high_half", Bitfields(0xFFFF0000u, 0x7C00, 0x03E0)});

    // Longer info headers: the extra bytes are a gap, or colours for indexed depths.
    seeds.push_back({"depth24_header108", LongerHeader(Picture(5, 3, 24), 108)});
    seeds.push_back({"depth32_header124", LongerHeader(Picture(5, 3, 32), 124)});
    seeds.push_back({"depth8_header124", LongerHeader(Picture(5, 3, 8), 124)});
    seeds.push_back(
        {"depth16_header108_masks", LongerHeader(Bitfields(0xF800, 0x07E0, 0x001F), 108)});

    // Gaps and colour tables that do not fill the space up to the rows.
    BmpBuilder gap24 = Picture(5, 3, 24);
    // Six bytes between the colour table (none at 24 bits) and the rows.
    gap24.gap.assign(6, 0xAB);
    seeds.push_back({"depth24_gap6", gap24});
    BmpBuilder gap8 = Picture(5, 3, 8);
    gap8.gap.assign(22, 0xCD);
    seeds.push_back({"depth8_gap22", gap8});
    BmpBuilder shortTable = Picture(5, 3, 8);
    // A 16-entry table at 8 bits, where 256 entries could be.
    shortTable.colourTable.resize(16);
    seeds.push_back({"depth8_table16", shortTable});
    BmpBuilder noTable = Picture(5, 3, 4);
    noTable.colourTable.clear();
    // 40 is less than the 14 + 40 = 54 bytes of the two headers, so the rows would start inside
    // the info header.
    noTable.fixedOffBits = 40;
    seeds.push_back({"depth4_offbits40", noTable});
    BmpBuilder farRows = Picture(5, 3, 24);
    // The offset lies far beyond the file. At 8 bits the table before the rows is then long by the
    // offset's count.
    farRows.fixedOffBits = 0xFFFFFFF0u;
    seeds.push_back({"depth24_offbits_past_end", farRows});
    BmpBuilder farTable = Picture(5, 3, 8);
    farTable.fixedOffBits = 0xFFFFFFF0u;
    seeds.push_back({"depth8_offbits_past_end", farTable});

    // Files that end early: in the headers, in the table, in the rows, inside a pixel.
    seeds.push_back({"cut_in_headers", Cut(Picture(5, 3, 24), 30)});
    // The file keeps 100 of the 256 four-byte colours, then 2 bytes of the 101st.
    seeds.push_back({"depth8_cut_in_table", Cut(Picture(5, 3, 8), 54 + 4 * 100 + 2)});
    // A 5-pixel 24-bit row has 15 bytes, padded to 16. One whole row plus 7 bytes ends inside the
    // third pixel of the second row.
    seeds.push_back({"depth24_cut_in_rows", Cut(Picture(5, 3, 24), 54 + 16 + 7)});
    // A 5-pixel 16-bit row has 10 bytes, padded to 12. The file ends 3 bytes into the second row,
    // in the middle of its second pixel.
    seeds.push_back({"depth16_cut_in_pixel", Cut(Picture(5, 3, 16), 54 + 12 + 3)});
    // The headers are whole but no pixel byte follows. A 32-bit picture has no table in between.
    seeds.push_back({"depth32_cut_after_headers", Cut(Picture(5, 3, 32), 54)});

    // Many rows, whole and ending far from the first row (the names are those of an
    // earlier reader, which read rows in tiles of 12 or 256).
    seeds.push_back({"depth16_3x300", Picture(3, 300, 16)});
    // A 3-pixel 16-bit row is 8 bytes after padding. The file keeps 270 rows, then 3 bytes of the
    // 271st.
    seeds.push_back({"depth16_3x300_cut_in_tile2", Cut(Picture(3, 300, 16), 54 + 8 * 270 + 3)});
    // The offset 62 is 54 bytes of headers plus two four-byte colours. A 9-pixel 1-bit row is 4
    // bytes after padding. The file keeps 280 rows plus 1 byte.
    seeds.push_back({"depth1_9x300_cut_in_tile2", Cut(Picture(9, 300, 1), 62 + 4 * 280 + 1)});
    // A 3-pixel 24-bit row is 12 bytes after padding. The file keeps 20 of 30 rows, then 5 bytes.
    seeds.push_back({"depth24_3x30_cut_in_tile2", Cut(Picture(3, 30, 24), 54 + 12 * 20 + 5)});

    // Headers the reader refuses.
    BmpBuilder topDown = Picture(5, 3, 24);
    // A negative height marks top-down rows, which the strict reader refuses.
    topDown.info.biHeight = -3;
    seeds.push_back({"refused_top_down", topDown});
    BmpBuilder rle = Picture(5, 3, 8);
    // Compression 1 is BMP's RLE8.
    rle.info.biCompression = 1;
    seeds.push_back({"refused_rle8", rle});
    BmpBuilder bitfields24 = Picture(5, 3, 24);
    bitfields24.info.biCompression = vantrel::CompressionBitfields;
    seeds.push_back({"refused_bitfields_24", bitfields24});
    BmpBuilder depth2 = Picture(5, 3, 8);
    // 2 is not among the supported depths 1, 4, 8, 16, 24 and 32.
    depth2.info.biBitCount = 2;
    seeds.push_back({"refused_depth2", depth2});
    BmpBuilder noWidth = Picture(5, 3, 24);
    noWidth.info.biWidth = 0;
    seeds.push_back({"refused_width0", noWidth});
    BmpBuilder core = Picture(5, 3, 24);
    // 12 bytes is the core header, shorter than the 40 the strict reader needs.
    core.info.biSize = 12;
    seeds.push_back({"refused_core_header", core});
    BmpBuilder huge = Picture(5, 3, 24);
    // 65536 × 65536 is 2^32 pixels, sixteen times MaxPixelCount.
    huge.info.biWidth = 65536;
    huge.info.biHeight = 65536;
    seeds.push_back({"refused_too_large", huge});
    BmpBuilder widest = Picture(5, 3, 32);
    // The pixel count of these sides overflows 32 bits by far. It tests that the size check does
    // its product wide enough.
    widest.info.biWidth = std::numeric_limits<std::int32_t>::max();
    widest.info.biHeight = std::numeric_limits<std::int32_t>::max();
    seeds.push_back({"refused_largest_sides", widest});
    BmpBuilder foreign = Picture(5, 3, 24);
    foreign.file.bfType = 0x4142;  // "BA"
    seeds.push_back({"refused_not_bmp", foreign});
    // Cutting at 0 writes an empty file.
    seeds.push_back({"refused_empty", Cut(Picture(1, 1, 24), 0)});

    // Forms only the wide reader takes (the module refuses them).
    const auto rle8 = [](std::int32_t width, std::int32_t height,
                         std::vector<std::uint8_t> stream) {
        BmpBuilder b(width, height, 8);
        b.info.biCompression = 1;
        for (unsigned i = 0; i < 6; ++i)
            b.Colour(PatternByte(i), PatternByte(i + 7u), PatternByte(i + 13u));
        b.rows = std::move(stream);
        return b;
    };
    seeds.push_back({"wide_rle8_escapes", rle8(6, 4, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0,
                                                      2, 1, 1, 2, 5, 0, 0, 1, 2, 0, 1})});
    seeds.push_back({"wide_rle8_run_past_row",
                     rle8(5, 2, {200, 1, 0, 0, 0, 9, 1, 2, 3, 4, 5, 1, 2, 3, 4, 0, 0, 1})});
    seeds.push_back(
        {"wide_rle8_delta_past_picture", rle8(5, 3, {2, 1, 0, 2, 200, 200, 3, 3, 0, 1})});
    seeds.push_back({"wide_rle8_cut_in_absolute_run", rle8(5, 3, {1, 1, 0, 0, 0, 5, 1, 2})});
    // About 100 bytes that announce 2^28 × 1 pixels.
    BmpBuilder rleHuge = rle8(1 << 28, 1, {255, 1, 255, 2, 0, 2, 255, 0, 3, 3, 0, 0, 0, 1});
    rleHuge.colourTable.resize(2);
    seeds.push_back({"wide_rle8_2p28x1", rleHuge});
    BmpBuilder rle4(7, 3, 4);
    // Compression 2 is BMP's RLE4.
    rle4.info.biCompression = 2;
    for (unsigned i = 0; i < 16; ++i)
        rle4.Colour(PatternByte(i), PatternByte(i + 3u), PatternByte(i + 5u));
    rle4.rows = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 0, 9, 0xAB, 0, 1};
    seeds.push_back({"wide_rle4_escapes", rle4});
    const struct {
        const char* name;
        std::uint16_t depth;
    } topDowns[] = {{"wide_top_down_1", 1},
                    {"wide_top_down_8", 8},
                    {"wide_top_down_16", 16},
                    {"wide_top_down_24", 24},
                    {"wide_top_down_32", 32}};
    for (const auto& t : topDowns) {
        BmpBuilder b = Picture(5, 3, t.depth);
        // The same negative height that the strict reader refuses, for each depth the wide reader
        // must turn round.
        b.info.biHeight = -3;
        seeds.push_back({t.name, b});
    }
    BmpBuilder topDownCut = Picture(5, 30, 24);
    topDownCut.info.biHeight = -30;
    // A 5-pixel 24-bit row is 16 bytes after padding. The file keeps 12 of 30 top-down rows, then
    // 5 bytes.
    seeds.push_back({"wide_top_down_cut", Cut(topDownCut, 54 + 16 * 12 + 5)});
    BmpBuilder v5 = Picture(5, 3, 32);
    // A 124-byte (V5) header with compression 3, bitfields, at 32 bits. The masks give 10 bits to
    // each colour and the top 2 bits to alpha.
    v5.info.biSize = 124;
    v5.info.biCompression = 3;
    v5.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    seeds.push_back({"wide_v5_masks32", v5});
    BmpBuilder alpha16 = Picture(5, 3, 16);
    // Compression 6 is BI_ALPHABITFIELDS. The masks give 4 bits to each channel, alpha included.
    alpha16.info.biCompression = 6;
    alpha16.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    seeds.push_back({"wide_alpha_masks16", alpha16});
    BmpBuilder os2 = Picture(5, 3, 24);
    // A 16-byte info header, one of the OS/2 sizes.
    os2.info.biSize = 16;
    seeds.push_back({"wide_os2_header16", os2});
    return seeds;
}

// Each variant starts from this 4 × 3 source and 5 × 4 target. It differs only in the fields the
// caller changes afterwards.
ResampleCopiesInput Small(char mode, std::int32_t value) {
    ResampleCopiesInput input;
    input.sourceWidth = 4;
    input.sourceHeight = 3;
    input.targetWidth = 5;
    input.targetHeight = 4;
    input.mode = mode;
    input.value = value;
    input.coordinates = {1, 2, 0, 1, 1, 1};
    input.key = {0x11, 0x22, 0x33, 0};
    // Four bytes for each source and target pixel: 4 × (12 + 20) = 128 bytes.
    for (std::size_t i = 0; i < 4 * (4 * 3 + 5 * 4); ++i)
        input.pixels.push_back(PatternByte(i));
    // The first source pixel carries the key colour, so that keyed copies skip one.
    input.pixels[0] = 0x11;
    input.pixels[1] = 0x22;
    input.pixels[2] = 0x33;
    return input;
}

struct ResampleSeed {
    const char* name;
    ResampleCopiesInput input;
};

std::vector<ResampleSeed> ResampleSeeds() {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The values 0 and -5 and both int32 extremes test the size arithmetic. The modes 'X' and,
    // below, '?' are letters outside the set used here.
    std::vector<ResampleSeed> seeds = {
        {"percent50", Small('P', 50)},         {"width7", Small('W', 7)},
        {"height9_lower", Small('h', 9)},      {"longer10", Small('F', 10)},
        {"same_width", Small('w', 4)},         {"width0", Small('W', 0)},
        {"width_negative", Small('W', -5)},    {"percent_largest", Small('P', kMax)},
        {"height_smallest", Small('H', kMin)}, {"unknown_mode", Small('X', 50)},
    };
    // The same unknown mode as unknown_mode, but with warnings off.
    ResampleSeed quiet{"unknown_mode_warnings_off", Small('?', 50)};
    quiet.input.warningsOff = true;
    seeds.push_back(quiet);
    ResampleSeed resolution{"resolution_extremes", Small('P', 100)};
    resolution.input.resolutionFromInput = true;
    // The smallest and largest int32 as resolution, taken from the input.
    resolution.input.xPelsPerMeter = kMin;
    resolution.input.yPelsPerMeter = kMax;
    seeds.push_back(resolution);

    const CopyOperation operations[] = {CopyOperation::Pixel, CopyOperation::PixelUnlessKey,
                                        CopyOperation::Range, CopyOperation::RangeUnlessKey};
    const char* names[] = {"copy_pixel", "copy_pixel_key", "copy_range", "copy_range_key"};
    // The four operations share the same coordinates, some of them negative, so each starts partly
    // outside the images.
    for (std::size_t i = 0; i < 4; ++i) {
        ResampleSeed seed{names[i], Small('P', 100)};
        seed.input.operation = operations[i];
        seed.input.coordinates = {-2, 3, 2, 0, -1, 2};
        seeds.push_back(seed);
    }
    ResampleSeed within{"copy_range_within_source", Small('P', 100)};
    within.input.operation = CopyOperation::Range;
    within.input.copyWithinSource = true;
    within.input.coordinates = {0, 2, 0, 2, 1, 1};
    seeds.push_back(within);
    ResampleSeed extremes{"copy_range_extremes", Small('P', 100)};
    extremes.input.operation = CopyOperation::RangeUnlessKey;
    // Every coordinate at an int32 extreme.
    extremes.input.coordinates = {kMin, kMax, kMax, kMin, kMin, kMax};
    seeds.push_back(extremes);
    return seeds;
}

// Inputs of the wide_paths layout: a flag byte (bit 0 stretches the path to the length
// limit), then UTF-16 units, little-endian.
struct WidePathSeed {
    const char* name;
    std::uint8_t flags;
    std::u16string path;
};

// The flags follow the harness's length rule, MaxWidePathLength - 2 + (flags >> 1) % 5. Flags 1 |
// (2 << 1) = 5 give a length of exactly MaxWidePathLength, and 7 give one more. The surrogate
// literals are split because \x takes every hex digit that follows, and b is one. The emoji is a
// surrogate pair in UTF-16.
std::vector<WidePathSeed> WidePathSeeds() {
    return {
        {"ascii", 0, u"pictures/in.bmp"},
        {"accents_and_pair", 0, u"Bilder/\u00e4\u00df/\U0001F600.bmp"},
        {"unpaired_high", 0,
         u"a\xD800"
         u"b"},
        {"unpaired_low", 0,
         u"a\xDC00"
         u"b"},
        {"at_length_limit", 1 | (2 << 1), u"long/"},
        {"past_length_limit", 1 | (3 << 1), u"long/"},
    };
}

std::vector<std::uint8_t> WidePathBytes(const WidePathSeed& seed) {
    // The flag byte comes first, then each unit low byte first, as the harness reads them. No
    // terminating 0 unit is written, since the harness also stops at the end of the input.
    std::vector<std::uint8_t> bytes{seed.flags};
    for (char16_t unit : seed.path) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Replaces the folder's files, so that renamed or dropped seeds do not linger.
std::filesystem::path FreshFolder(const std::filesystem::path& folder) {
    // remove_all on a folder that does not exist removes nothing. These filesystem calls throw on
    // failure, and main reports the error.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 means wrong use, 1 a failed write (see the catch), and 0 a full corpus.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // std::filesystem_error derives from std::exception, so any failing folder operation ends the
    // run with its message and status 1.
    try {
        const std::filesystem::path bmp = FreshFolder(root / "bmp");
        for (const BmpSeed& seed : BmpSeeds())
            seed.builder.WriteTo((bmp / (std::string(seed.name) + ".bmp")).string());
        const std::filesystem::path resample = FreshFolder(root / "resample_copies");
        for (const ResampleSeed& seed : ResampleSeeds()) {
            vantrel::WriteFileBytes((resample / (std::string(seed.name) + ".bin")).string(),
                                    vantrel::fuzz::EncodeResampleCopiesInput(seed.input));
        }
        // The folder is named like the harness's target, "wide_paths".
        const std::filesystem::path wide = FreshFolder(root / "wide_paths");
        for (const WidePathSeed& seed : WidePathSeeds()) {
            vantrel::WriteFileBytes((wide / (std::string(seed.name) + ".bin")).string(),
                                    WidePathBytes(seed));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
