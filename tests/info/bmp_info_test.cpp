/*
 * Tests PrintBmpInfo, the report that lists a BMP file's header fields one per line and ends with
 * a verdict on whether the library's reader loads the file. Each test builds bytes with BmpBuilder
 * or by hand and writes them into the fixture's temporary directory. It then runs Inspect, which
 * gives PrintBmpInfo two files in that directory as its output and error streams and reads them
 * back into a Report. Most checks pick single lines out of the output with Line, by their "name: "
 * prefix, so a test pins only the fields it is about. Inspect reuses the same two stream files on
 * every call and truncates them each time, so two calls must not run at once on one directory.
 */
#include "bmp_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_builder.h"
#include "support/fifo_feeder.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

// What one run of PrintBmpInfo gives: its return value and everything it wrote to each stream. The
// tests expect 0 after a report, including a refusal, and 1 when the input cannot be opened.
// Inspect returns -1 when it could not open its own stream files.
struct Report {
    int result;
    std::string out;
    std::string err;
};

// Deleter for Stream, so each file Inspect opens is closed when its Stream goes out of scope.
// unique_ptr never calls the deleter for a null pointer, so a failed fopen reaches no fclose.
struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// The stream has just been written, so rewind moves back to byte 0. As a positioning call, it is
// also what C requires between output and input on an update stream. Reading goes in 256-byte
// chunks and stops when fread returns 0, at end of file or on error.
std::string Contents(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        text.append(chunk, got);
    return text;
}

// The report's streams are files of their own in dir (tmpfile() is unreliable on Windows).
// The report as --strict gives it, unless forms says otherwise.
Report Inspect(const TempDir& dir, const char* path, Forms forms = Forms::Strict) {
    // "w+b" truncates any earlier out.txt, so one call's output never carries into the next.
    // Binary mode keeps newlines as the single bytes written, so the exact comparisons also hold
    // on Windows.
    const Stream out(std::fopen(dir.Path("out.txt").c_str(), "w+b"));
    const Stream err(std::fopen(dir.Path("err.txt").c_str(), "w+b"));
    // Both must open before PrintBmpInfo runs. On failure the test is marked failed, and the
    // result of -1, which no case expects, makes the later comparisons fail too.
    EXPECT_TRUE(out && err);
    if (!out || !err) return {-1, "", ""};
    // Both streams are read back while still open; they close when this function returns.
    const int result = PrintBmpInfo(path, out.get(), err.get(), forms);
    return {result, Contents(out.get()), Contents(err.get())};
}

// A 3 × 2, 24-bit file with a 2835 pixels-per-metre resolution.
BmpBuilder SmallFile() {
    // At 24 bits each 9-byte row is padded to 12, so biSizeImage is 2 × 12 = 24 and the file is 54
    // + 24 = 78 bytes, the sizes the first test expects.
    BmpBuilder builder(3, 2, 24);
    builder.info.biSizeImage = 24;
    builder.info.biXPelsPerMeter = 2835;
    // A negative value checks that signed fields print as signed numbers.
    builder.info.biYPelsPerMeter = -1;
    builder.Row({1, 2, 3, 4, 5, 6, 7, 8, 9}).Row({9, 8, 7, 6, 5, 4, 3, 2, 1});
    return builder;
}

// The line that starts with "name: ", without its newline; empty when there is none.
std::string Line(const std::string& text, const std::string& name) {
    // The key keeps the colon and space, so "file" finds "file: ..." and never "file size: ...",
    // and no name matches a longer name that begins with it.
    const std::string key = name + ": ";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line with no newline, end is npos, and substr then takes the rest of the text.
        const std::string line = text.substr(start, end - start);
        // rfind from position 0 only tests for the key as a prefix. The first matching line wins,
        // so a field listed twice would show only its first line.
        if (line.rfind(key, 0) == 0) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

// Each test gets its own TempDir, so the fixed file names used below never clash between tests.
class BmpInfo : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(BmpInfo, ListsEveryFieldOfAValidFile) {
    const std::string path = dir.Path("small.bmp");
    SmallFile().WriteTo(path);
    const Report report = Inspect(dir, path.c_str());
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.err, "");
    // bfType is printed as a number and then as its two bytes in file order: 19778 is 0x4D42,
    // stored as 'B' then 'M'.
    EXPECT_EQ(report.out, "file: " + path +
                              "\n"
                              "file size: 78 bytes\n"
                              "bfType: 19778 (\"BM\")\n"
                              "bfSize: 78\n"
                              "bfReserved1: 0\n"
                              "bfReserved2: 0\n"
                              "bfOffBits: 54\n"
                              "biSize: 40\n"
                              "biWidth: 3\n"
                              "biHeight: 2\n"
                              "biPlanes: 1\n"
                              "biBitCount: 24\n"
                              "biCompression: 0 (BI_RGB)\n"
                              "biSizeImage: 24\n"
                              "biXPelsPerMeter: 2835\n"
                              "biYPelsPerMeter: -1\n"
                              "biClrUsed: 0\n"
                              "biClrImportant: 0\n"
                              "verdict: loads\n");
}

TEST_F(BmpInfo, ShowsTheSignatureAsTextAndTheCompressionByName) {
    // Each case changes only the signature and the compression of the small file and checks their
    // two lines.
    struct Case {
        std::uint16_t signature;
        std::uint32_t compression;
        const char* typeLine;
        const char* compressionLine;
    };
    // Signature bytes are shown low byte first: 0x4B50 gives 'P' then 'K'. Bytes that are not
    // printable are escaped as \xHH, and so is the quote character 0x22. Compression values 0 to 6
    // have names; 7 and higher, up to 0xFFFFFFFF printed unsigned, read as unknown.
    const Case cases[] = {
        {19778, 1, "bfType: 19778 (\"BM\")", "biCompression: 1 (BI_RLE8)"},
        {0x4B50, 2, "bfType: 19280 (\"PK\")", "biCompression: 2 (BI_RLE4)"},
        {0x5089, 3, "bfType: 20617 (\"\\x89P\")", "biCompression: 3 (BI_BITFIELDS)"},
        {0x0022, 4, "bfType: 34 (\"\\x22\\x00\")", "biCompression: 4 (BI_JPEG)"},
        {0x4142, 5, "bfType: 16706 (\"BA\")", "biCompression: 5 (BI_PNG)"},
        {0x4D42, 6, "bfType: 19778 (\"BM\")", "biCompression: 6 (BI_ALPHABITFIELDS)"},
        {0x4D42, 7, "bfType: 19778 (\"BM\")", "biCompression: 7 (unknown)"},
        {0x4D42, 0xFFFFFFFF, "bfType: 19778 (\"BM\")", "biCompression: 4294967295 (unknown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeLine);
        BmpBuilder builder = SmallFile();
        builder.file.bfType = c.signature;
        builder.info.biCompression = c.compression;
        const std::string path = dir.Path("case.bmp");
        builder.WriteTo(path);
        const Report report = Inspect(dir, path.c_str());
        // The report succeeds whatever the signature; a refusal would show only in the verdict
        // line.
        EXPECT_EQ(report.result, 0);
        EXPECT_EQ(Line(report.out, "bfType"), c.typeLine);
        EXPECT_EQ(Line(report.out, "biCompression"), c.compressionLine);
    }
}

// A refused file is often a short one: the report says which fields are not there
// instead of showing the defaults the library falls back on.
TEST_F(BmpInfo, NamesTheFieldsAShortFileDoesNotSupply) {
    struct Case {
        std::size_t length;
        const char* sizeLine;
        const char* typeLine;
        const char* offBitsLine;
        const char* widthLine;
        const char* lastLine;
        const char* verdictLine;
    };
    const char* const cutShort = "verdict: refused: the file ends inside its headers";
    // Offsets in the small file: bfType 0–1, bfOffBits 10–13, biWidth 18–21, biClrImportant 50–53.
    // So 1 byte ends inside bfType, 14 completes the file header, 20 ends inside biWidth and 53
    // inside biClrImportant. 54 holds both headers but no pixels. A length of 1 also checks the
    // singular "byte".
    const Case cases[] = {
        {0, "file size: 0 bytes", "bfType: (file ends before this field)",
         "bfOffBits: (file ends before this field)", "biWidth: (file ends before this field)",
         "biClrImportant: (file ends before this field)", cutShort},
        {1, "file size: 1 byte", "bfType: (file ends inside this field)",
         "bfOffBits: (file ends before this field)", "biWidth: (file ends before this field)",
         "biClrImportant: (file ends before this field)", cutShort},
        {14, "file size: 14 bytes", "bfType: 19778 (\"BM\")", "bfOffBits: 54",
         "biWidth: (file ends before this field)", "biClrImportant: (file ends before this field)",
         cutShort},
        {20, "file size: 20 bytes", "bfType: 19778 (\"BM\")", "bfOffBits: 54",
         "biWidth: (file ends inside this field)", "biClrImportant: (file ends before this field)",
         cutShort},
        {53, "file size: 53 bytes", "bfType: 19778 (\"BM\")", "bfOffBits: 54", "biWidth: 3",
         "biClrImportant: (file ends inside this field)", cutShort},
        // The pixel rows may end early: such a file loads.
        {54, "file size: 54 bytes", "bfType: 19778 (\"BM\")", "bfOffBits: 54", "biWidth: 3",
         "biClrImportant: 0", "verdict: loads"},
    };
    // The whole 78-byte small file; each case keeps only its first length bytes.
    const std::vector<std::uint8_t> bytes = SmallFile().Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeLine);
        const std::string path = dir.Path("short.bmp");
        WriteFileBytes(
            path, std::vector<std::uint8_t>(bytes.begin(),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(c.length)));
        const Report report = Inspect(dir, path.c_str());
        // Even a truncated, refused file gives result 0; the refusal is in the verdict line, not
        // the return value.
        EXPECT_EQ(report.result, 0);
        EXPECT_EQ(Line(report.out, "file size"), c.sizeLine);
        EXPECT_EQ(Line(report.out, "bfType"), c.typeLine);
        EXPECT_EQ(Line(report.out, "bfOffBits"), c.offBitsLine);
        EXPECT_EQ(Line(report.out, "biWidth"), c.widthLine);
        EXPECT_EQ(Line(report.out, "biClrImportant"), c.lastLine);
        EXPECT_EQ(Line(report.out, "verdict"), c.verdictLine);
    }
}

// The same reasons as the corner job gives for these inputs.
TEST_F(BmpInfo, InputThatCannotBeOpenedGivesTheReasonAndResultOne) {
    // A directory with a .bmp name, so opening it fails with a different reason from a missing
    // file.
    std::filesystem::create_directory(dir.Path("folder.bmp"));
    struct Case {
        std::string path;
        const char* reason;
    };
    // missing/in.bmp fails because its parent directory does not exist, and the empty path also
    // counts as no such file.
    const Case cases[] = {
        {dir.Path("missing.bmp"), "no such file"},
        {dir.Path("folder.bmp"), "is a directory"},
        {dir.Path("missing/in.bmp"), "no such file"},
        {"", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Report report = Inspect(dir, c.path.c_str());
        // Result 1 and nothing on out: no partial report is printed for an input that cannot be
        // opened. The message begins with the bmpcorners name and repeats the path as it was
        // passed.
        EXPECT_EQ(report.result, 1);
        EXPECT_EQ(report.out, "");
        EXPECT_EQ(report.err, "bmpcorners: cannot open " + c.path + ": " + c.reason + "\n");
    }
}

// A 16-bit BI_BITFIELDS file of 2 × 1 pixels with the given masks and info header size.
BmpBuilder Masked16(std::uint32_t infoSize, std::vector<std::uint32_t> masks) {
    // One row of two 16-bit pixels is 4 bytes, already a multiple of 4, so no padding follows it.
    BmpBuilder builder(2, 1, 16);
    builder.info.biSize = infoSize;
    builder.info.biCompression = CompressionBitfields;
    builder.masks = std::move(masks);
    builder.Row({0xFF, 0xFF, 0x00, 0xF8});
    return builder;
}

// The mask lines of a report, in order; empty when it has none.
std::vector<std::string> MaskLines(const std::string& report) {
    std::vector<std::string> lines;
    // Only the three colour masks are collected; an alpha mask line, if present, is ignored here.
    for (const char* name : {"red mask", "green mask", "blue mask"}) {
        const std::string line = Line(report, name);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The masks are what the reader takes the channels from; they are shown where the file
// has them, and only there.
TEST_F(BmpInfo, ShowsTheChannelMasksOfSixteenBitMaskedFiles) {
    // The 5-6-5 masks: red in bits 11–15, green in 5–10, blue in 0–4.
    const std::vector<std::uint32_t> masks565 = {0xF800, 0x07E0, 0x001F};
    const std::vector<std::string> lines565 = {"red mask: 0x0000F800", "green mask: 0x000007E0",
                                               "blue mask: 0x0000001F"};
    struct Case {
        const char* name;
        BmpBuilder file;
        std::vector<std::string> maskLines;
        const char* verdictLine;
    };
    // Each variant is Masked16 with one field changed after construction, so they are built before
    // the case table that copies them.
    BmpBuilder unmasked = Masked16(40, {});
    unmasked.info.biCompression = CompressionRgb;
    BmpBuilder masked32 = Masked16(40, masks565);
    masked32.info.biBitCount = 32;
    BmpBuilder cut = Masked16(40, masks565);
    // With a 40-byte header the masks sit at bytes 54–65: red 54–57, green 58–61, blue 62–65.
    // Cutting at 60 leaves red whole, ends inside green and comes before blue. The report still
    // expects a file that loads.
    cut.cutAt = 60;
    BmpBuilder topDown = Masked16(40, masks565);
    // A negative height means top-down rows, which the reader refuses; the masks are still read
    // and shown.
    topDown.info.biHeight = -1;
    // With a 108-byte header the masks lie inside the header, at its bytes 40–51, not after it;
    // the report gives the same lines either way. A 16-bit reader uses only the low 16 bits of a
    // mask, and the report flags a mask with higher bits set.
    const Case cases[] = {
        {"after a 40-byte header", Masked16(40, masks565), lines565, "verdict: loads"},
        {"inside a 108-byte header", Masked16(108, masks565), lines565, "verdict: loads"},
        {"5-5-5 masks with high bits set",
         Masked16(40, {0xFFFF7C00, 0x03E0, 0x001F}),
         {"red mask: 0xFFFF7C00 (only the low 16 bits are used)", "green mask: 0x000003E0",
          "blue mask: 0x0000001F"},
         "verdict: loads"},
        {"file ends inside the masks",
         cut,
         {"red mask: 0x0000F800", "green mask: (file ends inside this field)",
          "blue mask: (file ends before this field)"},
         "verdict: loads"},
        {"refused, masks still shown", topDown, lines565,
         "verdict: refused: top-down rows are not supported"},
        {"16 bits without masks", unmasked, {}, "verdict: loads"},
        // Refused by the module, but the wide reader's masks: shown whole.
        {"masks at 32 bits", masked32, lines565,
         "verdict: refused: channel masks are supported only at 16 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("masked.bmp");
        c.file.WriteTo(path);
        const Report report = Inspect(dir, path.c_str());
        EXPECT_EQ(report.result, 0);
        // Printing the whole report on failure shows which mask lines went missing or appeared
        // unexpectedly.
        EXPECT_EQ(MaskLines(report.out), c.maskLines) << report.out;
        EXPECT_EQ(Line(report.out, "verdict"), c.verdictLine);
    }
}

// An OS/2 file: 14-byte file header, 12-byte core header with 16-bit sizes, 3-byte
// colour table entries. 300 × 200 at 8 bits here, its pixels left out.
std::vector<std::uint8_t> Os2File() {
    // File header: 'B','M', then bfSize, one 32-bit zero covering both 16-bit reserved fields, and
    // bfOffBits.
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    // bfSize counts 14 + 12 = 26 header bytes, 256 three-byte palette entries (768) and 300 × 200
    // one-byte pixels: 60794. No pixels are written, so the file is 794 bytes, which is also
    // bfOffBits.
    AppendLittleEndian32(bytes, 26 + 3 * 256 + 300 * 200);
    AppendLittleEndian32(bytes, 0);
    AppendLittleEndian32(bytes, 26 + 3 * 256);
    AppendLittleEndian32(bytes, 12);   // bcSize
    AppendLittleEndian16(bytes, 300);  // bcWidth
    AppendLittleEndian16(bytes, 200);  // bcHeight
    AppendLittleEndian16(bytes, 1);    // bcPlanes
    AppendLittleEndian16(bytes, 8);    // bcBitCount
    // Entry i is three bytes, each of value i.
    for (int entry = 0; entry < 256; ++entry)
        bytes.insert(bytes.end(), 3, static_cast<std::uint8_t>(entry));
    return bytes;
}

TEST_F(BmpInfo, ShowsAnOs2HeaderWithItsOwnFields) {
    const std::string path = dir.Path("os2.bmp");
    WriteFileBytes(path, Os2File());
    const Report report = Inspect(dir, path.c_str());
    // An OS/2 file still gives result 0 and no error text. It is listed under its own bc field
    // names and refused, and a hint line follows the verdict.
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.err, "");
    // Not biWidth 13107500 (300 and 200 read as one field) nor a biCompression taken
    // from the colour table.
    EXPECT_EQ(report.out, "file: " + path +
                              "\n"
                              "file size: 794 bytes\n"
                              "bfType: 19778 (\"BM\")\n"
                              "bfSize: 60794\n"
                              "bfReserved1: 0\n"
                              "bfReserved2: 0\n"
                              "bfOffBits: 794\n"
                              "bcSize: 12\n"
                              "bcWidth: 300\n"
                              "bcHeight: 200\n"
                              "bcPlanes: 1\n"
                              "bcBitCount: 8\n"
                              "verdict: refused: unsupported header (older than the 40-byte "
                              "info header)\n"
                              "hint: an OS/2 bitmap: give it a Windows header (ImageMagick: "
                              "convert IN -compress none BMP3:OUT)\n");

    // Cut inside bcPlanes: the fields before it are the file's, the rest missing.
    std::vector<std::uint8_t> cut = Os2File();
    // Offsets: bcSize 14–17, bcWidth 18–19, bcHeight 20–21, bcPlanes 22–23, bcBitCount 24–25. So
    // 23 bytes keeps bcHeight whole and ends inside bcPlanes.
    cut.resize(23);
    WriteFileBytes(path, cut);
    const Report shortReport = Inspect(dir, path.c_str());
    EXPECT_EQ(Line(shortReport.out, "bcHeight"), "bcHeight: 200");
    EXPECT_EQ(Line(shortReport.out, "bcPlanes"), "bcPlanes: (file ends inside this field)");
    EXPECT_EQ(Line(shortReport.out, "bcBitCount"), "bcBitCount: (file ends before this field)");
    // No bi field line appears: the 12-byte bcSize still selects the OS/2 names when the header is
    // cut.
    EXPECT_EQ(Line(shortReport.out, "biWidth"), "");
    EXPECT_EQ(Line(shortReport.out, "verdict"),
              "verdict: refused: unsupported header (older than the 40-byte info header)");
}

// biSize 16 ends the info header at file byte 29, right after biBitCount. biCompression, at byte
// 30, and every later field are reported as lying past the header instead of being read from the
// bytes that follow.
TEST_F(BmpInfo, FieldsPastAShortInfoHeaderAreNotItsFields) {
    BmpBuilder builder = SmallFile();
    builder.info.biSize = 16;  // OS/2 2.x's shortest: size, width, height, planes, depth
    const std::string path = dir.Path("short-header.bmp");
    builder.WriteTo(path);
    const Report report = Inspect(dir, path.c_str());
    EXPECT_EQ(Line(report.out, "biSize"), "biSize: 16");
    EXPECT_EQ(Line(report.out, "biBitCount"), "biBitCount: 24");
    EXPECT_EQ(Line(report.out, "biCompression"),
              "biCompression: (past the end of the 16-byte info header)");
    EXPECT_EQ(Line(report.out, "biClrImportant"),
              "biClrImportant: (past the end of the 16-byte info header)");
}

// A size near 2^32 claims a header far longer than the file: every field is its own,
// however the sum of the file header's size and biSize would wrap in 32 bits.
TEST_F(BmpInfo, AHugeInfoHeaderSizeOwnsEveryField) {
    // Adding the 14-byte file header to these sizes wraps in 32 bits to 0, 6 and 13, all below the
    // offset of the first info field. The report must still treat every field, down to
    // biClrImportant, as inside the header.
    for (const std::uint32_t infoSize : {0xFFFFFFF2u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(infoSize);
        BmpBuilder builder = SmallFile();
        builder.info.biSize = infoSize;
        builder.fixedFillSize = 0;
        const std::string path = dir.Path("huge-header.bmp");
        builder.WriteTo(path);
        const Report report = Inspect(dir, path.c_str());
        EXPECT_EQ(Line(report.out, "biBitCount"), "biBitCount: 24");
        EXPECT_EQ(Line(report.out, "biClrImportant"), "biClrImportant: 0");
    }
}

// The verdict is the reader's own decision, worded as the corner job words it.
TEST_F(BmpInfo, VerdictIsTheReadersDecision) {
    struct Case {
        const char* name;
        std::function<void(BmpBuilder&)> change;
        const char* reason;  // nullptr: loads
    };
    // Each case changes one thing in the small file. The expected reason must be both the
    // verdict's wording and what DescribeLoadOutcome returns for the library's own LoadFile on the
    // same file, so the two are checked against each other. A cut at 60 falls in the pixel rows
    // (54–77), which loads; a cut at 40 falls inside the info header (14–53).
    const Case cases[] = {
        {"valid", [](BmpBuilder&) {}, nullptr},
        {"rows cut short", [](BmpBuilder& b) { b.cutAt = 60; }, nullptr},
        {"not a BMP file", [](BmpBuilder& b) { b.file.bfType = 0x4B50; }, "not a BMP file"},
        {"cut inside the headers", [](BmpBuilder& b) { b.cutAt = 40; },
         "the file ends inside its headers"},
        {"39-byte header", [](BmpBuilder& b) { b.info.biSize = 39; },
         "unsupported header (older than the 40-byte info header)"},
        {"RLE8", [](BmpBuilder& b) { b.info.biCompression = 1; }, "unsupported compression"},
        {"masks at 24 bits", [](BmpBuilder& b) { b.info.biCompression = 3; },
         "channel masks are supported only at 16 bits"},
        {"depth 7", [](BmpBuilder& b) { b.info.biBitCount = 7; }, "unsupported bit depth"},
        {"width 0", [](BmpBuilder& b) { b.info.biWidth = 0; }, "bad dimensions"},
        {"top-down", [](BmpBuilder& b) { b.info.biHeight = -2; },
         "top-down rows are not supported"},
        {"too large",
         [](BmpBuilder& b) {
             // 32768 × 16384 is 2^29 pixels; only width and height change, so biSizeImage stays
             // 24.
             b.info.biWidth = 1 << 15;
             b.info.biHeight = 1 << 14;
         },
         "picture too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder builder = SmallFile();
        c.change(builder);
        const std::string path = dir.Path("verdict.bmp");
        builder.WriteTo(path);
        const Report report = Inspect(dir, path.c_str());
        // The report succeeds for every case; any refusal shows only in its verdict.
        EXPECT_EQ(report.result, 0);
        BitmapImage image;
        // The library's reader judges the same file independently of the report.
        const LoadOutcome outcome = image.LoadFile(path.c_str());
        // A null reason marks a case that must load.
        if (c.reason == nullptr) {
            EXPECT_EQ(outcome, LoadOutcome::Loaded);
            EXPECT_EQ(Line(report.out, "verdict"), "verdict: loads");
        } else {
            EXPECT_EQ(DescribeLoadOutcome(outcome), std::string(c.reason));
            EXPECT_EQ(Line(report.out, "verdict"), std::string("verdict: refused: ") + c.reason);
        }
    }
}

// A FIFO is read once, as it comes: the old report measured its input by reading it to
// the end and then opened it again, which printed defaults for a pipe and waited forever
// for a second writer on a FIFO.
TEST_F(BmpInfo, ReadsAFifoOnceFrontToBack) {
    // The masks take bytes 54–65, so 58 bytes keeps red (54–57) and stops exactly at green's first
    // byte. Green is then "before" this field, not "inside" it, unlike the cut at 60 in the mask
    // test.
    BmpBuilder cut = Masked16(40, {0xF800, 0x07E0, 0x001F});
    cut.cutAt = 58;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> lines;  // each must be in the report
    };
    const Case cases[] = {
        {"valid",
         SmallFile().Bytes(),
         {"bytes read: 78 (not a regular file)", "biWidth: 3", "biYPelsPerMeter: -1",
          "verdict: loads"}},
        {"cut inside the masks",
         cut.Bytes(),
         {"bytes read: 58 (not a regular file)", "red mask: 0x0000F800",
          "green mask: (file ends before this field)", "verdict: loads"}},
        {"OS/2",
         Os2File(),
         {"bytes read: 794 (not a regular file)", "bcWidth: 300",
          "verdict: refused: unsupported header (older than the 40-byte info header)"}},
        {"empty",
         {},
         {"bytes read: 0 (not a regular file)", "bfType: (file ends before this field)",
          "verdict: refused: the file ends inside its headers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("fifo");
        // Clears the FIFO left by the previous case before the feeder is set up on the path;
        // remove returns false, without throwing, when nothing is there.
        std::filesystem::remove(path);
        FifoFeeder feeder(path, c.bytes);
        // The report runs on its own thread, so a read that never returns can be timed out instead
        // of stalling the whole run.
        auto report = std::async(std::launch::async, [&]() { return Inspect(dir, path.c_str()); });
        // After 20 s the test is failed, and feeder.Release() is then called every 50 ms until the
        // report returns. A future from std::async blocks in its destructor, so the test could not
        // end while the report still waited.
        if (report.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the report still waits for the FIFO after 20 s";
            while (report.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                feeder.Release();
        }
        const Report done = report.get();
        EXPECT_EQ(done.result, 0);
        EXPECT_EQ(done.err, "");
        // For a FIFO the report gives "bytes read" with a note instead of a file size, while the
        // "file" line still gives the path as passed.
        EXPECT_EQ(Line(done.out, "file"), "file: " + path);
        for (const std::string& line : c.lines) {
            // The field name is the text before the first colon, e.g. "bytes read" for "bytes
            // read: 78 (not a regular file)".
            const std::string name = line.substr(0, line.find(':'));
            EXPECT_EQ(Line(done.out, name), line) << done.out;
        }
    }
}

// Read wide, as the tool reads by default: a file that only the wide reader takes loads,
// with the module's refusal beside the verdict; the longer headers show their own
// fields; a file cut short says how many rows it holds; a picture of another format
// says which.
TEST_F(BmpInfo, WideVerdictsNameTheModulesRefusalAndTheRowsPresent) {
    // A 4 × 2 picture at 8 bits, RLE8-compressed, with two palette entries, black and white.
    BmpBuilder rle(4, 2, 8);
    rle.info.biCompression = 1;
    rle.Colour(0, 0, 0).Colour(255, 255, 255);
    // RLE8 pairs: a run of 4 pixels of index 1, end of line, a run of 4 of index 0, end of bitmap.
    rle.rows = {4, 1, 0, 0, 4, 0, 0, 1};
    BmpBuilder v5(2, 2, 32);
    v5.info.biSize = 124;
    v5.info.biCompression = 3;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // Rows of 8 bytes: 2 pixels × 4 bytes.
    v5.Row(std::vector<std::uint8_t>(8, 1)).Row(std::vector<std::uint8_t>(8, 2));
    // 152 rows of 3 pixels, 9 bytes each padded to 12; cutting at 54 + 76 × 12 keeps exactly 76
    // whole rows.
    BmpBuilder cut(3, 152, 24);
    for (int row = 0; row < 152; ++row)
        cut.Row(std::vector<std::uint8_t>(9, 7));
    cut.cutAt = 54 + 76 * 12;
    BmpBuilder topDownCut(3, -152, 24);
    for (int row = 0; row < 152; ++row)
        topDownCut.Row(std::vector<std::uint8_t>(9, 7));
    // Five bytes into row 77: a partial row is not counted, so 76 rows are still reported present.
    topDownCut.cutAt = 54 + 76 * 12 + 5;
    BmpBuilder rleCut = rle;
    // 54 header bytes, then 2 palette entries of 4 bytes each (8), then the first 4 data bytes.
    rleCut.cutAt = 54 + 8 + 4;  // after the first row's run and its end of line
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> lines;
    };
    // The 8-byte PNG signature followed by the length field of its first chunk; the verdict names
    // the format.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const Case cases[] = {
        {"RLE8",
         rle.Bytes(),
         {"biCompression: 1 (BI_RLE8)",
          "verdict: loads (the module refuses it: unsupported compression)"}},
        {"RLE8 cut short",
         rleCut.Bytes(),
         {"verdict: loads (the module refuses it: unsupported compression)",
          "pixel rows: 1 of 2 present; the rest load as white"}},
        {"V5 masks at 32 bits",
         v5.Bytes(),
         {"red mask: 0x00FF0000", "alpha mask: 0xFF000000", "colour space type: 0xEEEEEEEE",
          "rendering intent: 0xEEEEEEEE",
          "verdict: loads (the module refuses it: channel masks are supported only at 16 bits)"}},
        {"cut short",
         cut.Bytes(),
         {"verdict: loads", "pixel rows: 76 of 152 present; the rest load as white"}},
        {"top-down cut short",
         topDownCut.Bytes(),
         {"verdict: loads (the module refuses it: top-down rows are not supported)",
          "pixel rows: 76 of 152 present; the rest load as white"}},
        {"PNG", png, {"verdict: refused: not a BMP file (a PNG picture)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("wide.bmp");
        WriteFileBytes(path, c.bytes);
        // Read with Forms::Wide, the verdict follows the wide reader and adds the module's refusal
        // in brackets.
        const Report report = Inspect(dir, path.c_str(), Forms::Wide);
        EXPECT_EQ(report.result, 0);
        for (const std::string& line : c.lines)
            EXPECT_EQ(Line(report.out, line.substr(0, line.find(':'))), line) << report.out;
    }
    // The module's reader says nothing of rows for a file it refuses.
    WriteFileBytes(dir.Path("rle.bmp"), rle.Bytes());
    // Read with Forms::Strict, the same RLE8 file gets a plain refusal as its verdict.
    const Report strict = Inspect(dir, dir.Path("rle.bmp").c_str(), Forms::Strict);
    EXPECT_EQ(Line(strict.out, "verdict"), "verdict: refused: unsupported compression");
}

}  // namespace
}  // namespace vantrel
