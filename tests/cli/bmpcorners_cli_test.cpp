// The command-line tool as a user runs it: exit codes, messages, standard streams, many
// files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/layout.h"
#include "support/bmp_builder.h"
#include "support/build_dir.h"
#include "support/fifo_feeder.h"
#include "support/file_bytes.h"
#include "support/loop_mount.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/mask_corners.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The line that follows the refusal of an input that is no BMP file.
const std::string kNotBmpHint =
    "bmpcorners: hint: convert it to BMP (ImageMagick: convert IN -compress none BMP3:OUT)\n";

class Cli : public ::testing::Test {
  protected:
    std::string At(const std::string& name) const { return (folder / name).string(); }

    // Runs the tool with arguments separated by spaces (the test's paths have none).
    ToolRun Tool(const std::string& arguments, const ToolOptions& options = {}) const {
        // Splitting on whitespace means an empty string gives no arguments at all, which the usage
        // test relies on for its "missing input and output files" case.
        std::vector<std::string> args;
        std::istringstream words(arguments);
        for (std::string word; words >> word;)
            args.push_back(word);
        return Args(args, options);
    }
    ToolRun Args(const std::vector<std::string>& args, const ToolOptions& options = {}) const {
        // Takes the arguments exactly as given, with no splitting; tests call it directly when
        // they build the list themselves.
        return RunTool(BuiltFile("bmpcorners"), args, folder.string(), options);
    }

    // A picture with a diagonal of coloured pixels, so that a result shows where it
    // came from.
    void WritePicture(const std::string& name, std::int32_t depth = 24) const {
        // An ASSERT failure in this helper ends only the helper: the calling test goes on, with
        // the failure recorded.
        BitmapImage image;
        ASSERT_TRUE(image.ChangeBitDepth(depth));
        ASSERT_TRUE(image.Resize(90, 60));
        // For i from 0 to 59, x runs from 15 to 74 and y from 0 to 59: one coloured pixel per row,
        // none in columns 0 to 14 or 75 to 89. Blue is 4 * i, at most 236, so it fits a byte.
        for (std::int32_t i = 0; i < 60; ++i) {
            image.PixelAt(i + 15, i) = PixelBGRA{static_cast<std::uint8_t>(4 * i), 0, 255, 0};
        }
        ASSERT_TRUE(image.Save(At(name).c_str()));
    }

    // What the corner job must make of the file: the library's own load, mask and save.
    std::string Expected(const std::string& name) const {
        // Uses Load, the default reader, not LoadFile with the wide forms. Each call overwrites
        // expected.bmp in the folder, so callers keep the returned bytes rather than the file.
        BitmapImage image;
        EXPECT_TRUE(image.Load(At(name).c_str()));
        MaskCorners(image);
        EXPECT_TRUE(image.Save(At("expected.bmp").c_str()));
        return ReadFileText(folder / "expected.bmp");
    }

    // A valid picture with one header byte changed.
    void WritePatched(const std::string& name, std::size_t offset,
                      const std::vector<std::uint8_t>& bytes) const {
        // Offsets follow the 14-byte file header and the 40-byte info header: 14 is biSize, 18
        // biWidth, 22 biHeight, 28 biBitCount and 30 biCompression.
        WritePicture(name);
        PatchFileBytes(At(name), offset, bytes);
    }

    // dir is declared before folder, so it is built first; folder's initializer calls dir.Root()
    // and would see an unbuilt TempDir if the two were swapped.
    TempDir dir;
    fs::path folder{dir.Root()};
};

// Files only the wide reader takes: the tool's output is wide Load, MaskCorners and Save's,
// the -v line says what did not come through as it was, and --strict refuses them with
// the module's reasons.
TEST_F(Cli, ReadsWideFormsAsWideLoadDoesAndSaysWhatChanged) {
    // An 8-bit palette picture with RLE8 rows (compression 1) and three palette entries.
    BmpBuilder rle(90, 60, 8);
    rle.info.biCompression = 1;
    rle.Colour(0, 0, 0).Colour(255, 255, 255).Colour(0, 0, 255);
    // Each row is one encoded run of 90 pixels of palette index 1 or 2, alternating by row, then
    // the 0,0 end-of-line code: 4 bytes a row.
    for (int y = 0; y < 60; ++y)
        rle.rows.insert(rle.rows.end(), {90, static_cast<std::uint8_t>(1 + y % 2), 0, 0});
    // 0,1 is the end-of-bitmap mark that closes the RLE stream.
    rle.rows.insert(rle.rows.end(), {0, 1});
    rle.WriteTo(At("rle.bmp"));
    BmpBuilder rleCut = rle;
    // At 4 bytes a row, cutting 4 * 20 + 2 bytes off the end drops the last 20 rows and the 2-byte
    // end mark, which leaves the 40 of 60 rows that the notes expect.
    rleCut.cutAt = rle.Bytes().size() - 4 * 20 - 2;  // the last 20 rows and the end mark
    rleCut.WriteTo(At("rle-cut.bmp"));
    // 16-bit pixels with four masks of 4 bits each; the fourth is the one the notes report as
    // alpha dropped.
    BmpBuilder alpha16(90, 60, 16);
    alpha16.info.biCompression = 6;
    alpha16.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    for (int y = 0; y < 60; ++y)
        alpha16.Row(std::vector<std::uint8_t>(180, static_cast<std::uint8_t>(y)));
    alpha16.WriteTo(At("alpha16.bmp"));
    // A negative height marks the rows as stored top-down.
    BmpBuilder topDown(90, -60, 24);
    for (int y = 0; y < 60; ++y)
        topDown.Row(std::vector<std::uint8_t>(270, static_cast<std::uint8_t>(4 * y)));
    // A row holds 270 bytes of pixels, 272 once padded to a multiple of 4, so 54 + 272 * 45 keeps
    // exactly 45 rows after the 54 bytes of headers.
    topDown.cutAt = 54 + 272 * 45;
    topDown.WriteTo(At("topdown-cut.bmp"));
    WritePicture("plain.bmp");
    WritePatched("plain-cut.bmp", 0, {'B'});
    // 54 + 272 * 15 + 9 = 4,143 bytes: 15 whole rows and 9 bytes of a 16th, which counts as 15
    // rows present.
    fs::resize_file(folder / "plain-cut.bmp", 54 + 272 * 15 + 9);

    const struct {
        const char* file;
        const char* notes;   // after "NAME: 90 x 60, DEPTH -> OUT"
        // With nullptr, --strict must also succeed and produce the same bytes as the wide run.
        const char* strict;  // the module's reason; nullptr: it reads the file too
    } cases[] = {
        {"rle.bmp", "; written uncompressed: larger than the input", "unsupported compression"},
        {"rle-cut.bmp",
         "; cut short: 40 of 60 pixel rows present, the rest white; written uncompressed: "
         "larger than the input",
         "unsupported compression"},
        {"alpha16.bmp", "; alpha dropped: 16-bit pixels keep none", "unsupported compression"},
        {"topdown-cut.bmp", "; cut short: 45 of 60 pixel rows present, the rest white",
         "top-down rows are not supported"},
        {"plain-cut.bmp", "; cut short: 15 of 60 pixel rows present, the rest white", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Removing the last case's output means a leftover file cannot pass the byte comparison
        // below.
        fs::remove(folder / "out.bmp");
        const ToolRun run = Tool("-v " + At(c.file) + " " + At("out.bmp"));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        BitmapImage image;
        // The depth in the -v line is taken from the wide load, not from the table, since the
        // inputs are 8, 16 and 24 bits.
        ASSERT_EQ(image.LoadFile(At(c.file).c_str(), Forms::Wide), LoadOutcome::Loaded);
        const std::string depth = std::to_string(image.BitDepth()) + " bits";
        EXPECT_EQ(run.out,
                  At(c.file) + ": 90 x 60, " + depth + " -> " + At("out.bmp") + c.notes + "\n");
        // The expected bytes are the library's own MaskCorners and Save applied to the wide-loaded
        // picture, so the tool must match them byte for byte.
        MaskCorners(image);
        ASSERT_TRUE(image.Save(At("expected.bmp").c_str()));
        EXPECT_EQ(ReadFileText(folder / "out.bmp"), ReadFileText(folder / "expected.bmp"));
        BitmapImage written;
        // Reloading with LoadFile, without the wide forms, checks that the tool writes a form the
        // default reader takes.
        EXPECT_EQ(written.LoadFile(At("out.bmp").c_str()), LoadOutcome::Loaded);

        const ToolRun strict = Tool("--strict " + At(c.file) + " " + At("strict.bmp"));
        if (c.strict == nullptr) {
            EXPECT_EQ(strict.exitCode, 0);
            EXPECT_EQ(ReadFileText(folder / "strict.bmp"), ReadFileText(folder / "out.bmp"));
        } else {
            EXPECT_EQ(strict.exitCode, 1);
            // starts_with, because a hint line may follow the reason line.
            EXPECT_TRUE(strict.err.starts_with("bmpcorners: cannot load " + At(c.file) + ": " +
                                               c.strict + "\n"))
                << strict.err;
        }
    }
}

// Pictures of other formats named .bmp are named for what they are.
TEST_F(Cli, NamesOtherPictureFormatsGivenAsBmp) {
    // what is nullptr when the start bytes match no format the tool names; the reason is then
    // plain "not a BMP file".
    const struct {
        const char* file;
        std::vector<std::uint8_t> start;
        const char* what;
    } cases[] = {
        {"png.bmp", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "a PNG picture"},
        {"jpeg.bmp", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "a JPEG picture"},
        {"gif.bmp", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, "a GIF picture"},
        {"tiff.bmp", {'I', 'I', '*', 0, 8, 0, 0, 0}, "a TIFF picture"},
        {"big-tiff.bmp", {'M', 'M', 0, '*', 0, 0, 0, 8}, "a TIFF picture"},
        {"webp.bmp", {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P'}, "a WebP picture"},
        {"ico.bmp", {0, 0, 1, 0, 1, 0, 16, 16}, "an ICO icon"},
        {"riff.bmp", {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'A', 'V', 'E'}, nullptr},
        {"text.bmp", {'h', 'e', 'l', 'l', 'o'}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFileBytes(At(c.file), c.start);
        // For example, png.bmp gives "not a BMP file (a PNG picture)", and text.bmp gives "not a
        // BMP file".
        const std::string reason =
            std::string("not a BMP file") + (c.what ? std::string(" (") + c.what + ")" : "");
        // The default and the --strict run must give the same two lines: the reason, then
        // kNotBmpHint.
        for (const char* policy : {"", "--strict "}) {
            const ToolRun run = Tool(policy + At(c.file) + " " + At("out.bmp"));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err,
                      "bmpcorners: cannot load " + At(c.file) + ": " + reason + "\n" + kNotBmpHint);
        }
        const ToolRun info = Tool("--info " + At(c.file));
        // Only the verdict line is checked, wherever it stands in the report.
        EXPECT_NE(info.out.find("\nverdict: refused: " + reason + "\n"), std::string::npos)
            << info.out;
    }
}

TEST_F(Cli, MainJobIsSilentOnSuccessAndReportsWithV) {
    WritePicture("in.bmp");
    ToolRun run = Tool(At("in.bmp") + " " + At("out.bmp"));
    EXPECT_EQ(run.exitCode, 0);
    // Without -v, a successful job writes nothing to either stream.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    BitmapImage image;
    ASSERT_TRUE(image.Load(At("out.bmp").c_str()));
    // (0, 0) is a corner; after masking it is all zeros, alpha included.
    EXPECT_EQ(image.PixelValue(0, 0), (PixelBGRA{0, 0, 0, 0}));

    // This run writes over the out.bmp left by the first one; -v reports on standard output.
    run = Tool("-v " + At("in.bmp") + " " + At("out.bmp"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, At("in.bmp") + ": 90 x 60, 24 bits -> " + At("out.bmp") + "\n");
}

// --info gives every refused file the same reason in its verdict line, and the same
// reason for an input it cannot open. Each of the reader's reasons comes with a hint on
// what to do, picked by the header where one reason has several causes (an OS/2 header
// or a damaged one; masks at 32 bits, where alpha is worth keeping, or elsewhere; JPEG
// inside a BMP or any other compression); the system's reasons come alone.
TEST_F(Cli, RefusedInputsNameTheFileAndTheReasonAndInfoGivesTheSameVerdict) {
    std::ofstream(At("text.bmp")) << "hello, this is not a picture";
    // short.bmp holds only the two signature bytes, so the file ends inside its headers.
    std::ofstream(At("short.bmp")) << "BM";
    WritePatched("os2.bmp", 14, {12, 0, 0, 0});                 // biSize = 12
    WritePatched("short.header.bmp", 14, {16, 0, 0, 0});        // biSize = 16
    WritePatched("rle.bmp", 30, {1});                           // biCompression = 1
    // {4, 0, 2} writes biBitCount = 4 at offsets 28 and 29 and the low byte of biCompression at
    // 30, so one patch sets both fields; the masks32 and masks8 patches work the same way.
    WritePatched("rle4.bmp", 28, {4, 0, 2});                    // 4 bits, BI_RLE4
    WritePatched("jpeg.bmp", 30, {4});                          // biCompression = BI_JPEG
    WritePatched("masks32.bmp", 28, {32, 0, 3});                // 32 bits, BI_BITFIELDS
    WritePatched("masks8.bmp", 28, {8, 0, 3});                  // 8 bits, BI_BITFIELDS
    WritePatched("topdown.bmp", 22, {0xC4, 0xFF, 0xFF, 0xFF});  // biHeight = -60
    WritePatched("depth.bmp", 28, {7});                         // biBitCount = 7
    WritePatched("zero.bmp", 18, {0, 0, 0, 0});                 // biWidth = 0
    WritePatched("large.bmp", 18, {0, 0, 0, 1});                // biWidth = 2^24
    // A folder with a picture's name: opening it fails with the system's reason.
    fs::create_directories(folder / "dir.bmp");
    struct Verdict {
        const char* reason;  // nullptr: loads
        const char* hint;    // nullptr: none
    };
    struct Case {
        const char* file;
        Verdict strict;  // the module's, and the tool's with --strict
        // False for missing.bmp and dir.bmp, which --info cannot open at all.
        bool opens;      // --info reports it (0) rather than failing (1)
        // What the tool reads by default (wide): a file of a form that only it takes
        // loads; a file whose patched header leaves a picture no reader takes is refused.
        Verdict wide;
    };
    // Every hint built from rewrite shares one ImageMagick command line.
    const char* const rewrite = "(ImageMagick: convert IN -compress none BMP3:OUT)";
    const std::string uncompressed = std::string("save it uncompressed ") + rewrite;
    const std::string noMasks = std::string("save it without channel masks ") + rewrite;
    const std::string os2 = std::string("an OS/2 bitmap: give it a Windows header ") + rewrite;
    const std::string notBmp = std::string("convert it to BMP ") + rewrite;
    const std::string bottomUp = std::string("save it with its rows bottom-up ") + rewrite;
    const Verdict depth = {"unsupported bit depth",
                           "save it at 24 bits (ImageMagick: convert IN -type TrueColor -compress "
                           "none BMP3:OUT)"};
    const Verdict loads = {nullptr, nullptr};
    const Verdict cutShort = {"the file ends inside its headers",
                              "the file is cut short: copy it again from where it came from"};
    const Verdict compression = {"unsupported compression", uncompressed.c_str()};
    const Verdict jpeg = {"unsupported compression",
                          "its pixels are a JPEG or PNG stream: save the original picture as an "
                          "uncompressed BMP (ImageMagick: convert ORIGINAL -compress none "
                          "BMP3:OUT)"};
    const Verdict masks8 = {"channel masks are supported only at 16 bits", noMasks.c_str()};
    const Verdict dimensions = {
        "bad dimensions",
        "a width below 1 or a height of 0 is no picture: the file is damaged; save it again "
        "from its source"};
    // 268,435,456 is 2^28 pixels; large.bmp's 2^24 x 60 = 1,006,632,960 pixels lies above it.
    const Verdict large = {"picture too large",
                           "scale it down or cut it into parts of at most 268,435,456 pixels "
                           "(ImageMagick: -resize, -crop)"};
    // Where strict and wide differ, the file is a form only the wide reader takes, or its header
    // reads differently to it.
    const Case cases[] = {
        {"missing.bmp", {"no such file", nullptr}, false, {"no such file", nullptr}},
        {"dir.bmp", {"is a directory", nullptr}, false, {"is a directory", nullptr}},
        {"text.bmp", {"not a BMP file", notBmp.c_str()}, true, {"not a BMP file", notBmp.c_str()}},
        {"short.bmp", cutShort, true, cutShort},
        // The 40-byte header's fields read as those of a 12-byte one: no depth known.
        {"os2.bmp",
         {"unsupported header (older than the 40-byte info header)", os2.c_str()},
         true,
         depth},
        {"short.header.bmp",
         {"unsupported header (older than the 40-byte info header)",
          "no BMP has a header this short: the file is damaged; save it again from its source"},
         true,
         loads},
        // RLE8 at 24 bits.
        {"rle.bmp", compression, true, compression},
        {"rle4.bmp", compression, true, loads},
        {"jpeg.bmp", jpeg, true, jpeg},
        {"masks32.bmp",
         {"channel masks are supported only at 16 bits",
          "save it without channel masks, alpha kept (ImageMagick: convert IN -define "
          "bmp3:alpha=true -compress none BMP3:OUT)"},
         true,
         loads},
        {"masks8.bmp", masks8, true, masks8},
        {"topdown.bmp", {"top-down rows are not supported", bottomUp.c_str()}, true, loads},
        {"depth.bmp", depth, true, depth},
        {"zero.bmp", dimensions, true, dimensions},
        {"large.bmp", large, true, large},
    };
    // Each file runs both ways, and --info gets the same policy flag as the main job.
    for (const bool strict : {true, false}) {
        const std::string policy = strict ? "--strict " : "";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (strict ? " --strict" : " wide"));
            const Verdict& verdict = strict ? c.strict : c.wide;
            // Removed first, so the exists checks below speak of this run only.
            fs::remove(folder / "out.bmp");
            ToolRun run = Tool(policy + At(c.file) + " " + At("out.bmp"));
            // A file that loads must produce out.bmp with nothing on standard error, and --info
            // must say it loads while naming the module's refusal.
            if (verdict.reason == nullptr) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(fs::exists(folder / "out.bmp"));
                run = Tool("--info " + policy + At(c.file));
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_NE(run.out.find("\nverdict: loads (the module refuses it: "),
                          std::string::npos)
                    << run.out;
                continue;
            }
            EXPECT_EQ(run.exitCode, 1);
            // System reasons such as "no such file" have no hint, so no hint line is expected for
            // them.
            const std::string hintLine =
                verdict.hint == nullptr ? ""
                                        : std::string("bmpcorners: hint: ") + verdict.hint + "\n";
            EXPECT_EQ(run.err, "bmpcorners: cannot load " + At(c.file) + ": " + verdict.reason +
                                   "\n" + hintLine);
            // A refused input leaves no output file behind.
            EXPECT_FALSE(fs::exists(folder / "out.bmp"));

            run = Tool("--info " + policy + At(c.file));
            // Every case with opens set has a non-null hint in both of its verdicts, which the
            // concatenation below needs.
            if (c.opens) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.err, "");
                // The hint is the report's last line, right after the verdict.
                const std::string ending = std::string("\nverdict: refused: ") + verdict.reason +
                                           "\nhint: " + verdict.hint + "\n";
                EXPECT_TRUE(run.out.ends_with(ending)) << run.out;
            } else {
                // A file --info cannot open: exit 1, nothing on standard output, and "cannot open"
                // rather than "cannot load".
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err,
                          "bmpcorners: cannot open " + At(c.file) + ": " + verdict.reason + "\n");
            }
        }
    }
}

TEST_F(Cli, UnwritableOutputExitsThreeWithTheSystemReason) {
    WritePicture("in.bmp");
    fs::create_directories(folder / "adir");
    struct Case {
        std::string output, reason;
    };
    // no/such does not exist, and adir is an existing folder given as the output file.
    const Case cases[] = {{At("no/such/out.bmp"), "no such file"}, {At("adir"), "is a directory"}};
    for (const Case& c : cases) {
        const ToolRun run = Tool(At("in.bmp") + " " + c.output);
        // Exit code 3 marks a write failure, apart from 1 for a refused input and 2 for a usage
        // error.
        EXPECT_EQ(run.exitCode, 3) << c.output;
        EXPECT_EQ(run.err, "bmpcorners: cannot write " + c.output + ": " + c.reason + "\n");
    }
}

TEST_F(Cli, InfoPrintsTheHeadersOfEachFileAndFailsForOneThatCannotBeOpened) {
    WritePicture("in.bmp");
    // The same file given twice must give two full reports.
    ToolRun run = Tool("--info " + At("in.bmp") + " " + At("in.bmp"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* line :
         {"bfType: 19778 (\"BM\")\n", "biWidth: 90\n", "biHeight: 60\n", "biBitCount: 24\n",
          "biCompression: 0 (BI_RGB)\n", "verdict: loads\n"}) {
        const std::size_t first = run.out.find(line);
        EXPECT_NE(first, std::string::npos) << line << run.out;
        // Searching again from first + 1 checks that each line appears at least twice.
        EXPECT_NE(run.out.find(line, first + 1), std::string::npos) << "once per file: " << line;
    }
    // The first file's report still appears in full; only the exit code turns to 1.
    run = Tool("--info " + At("in.bmp") + " " + At("missing.bmp"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("biWidth: 90\n"), std::string::npos);
    EXPECT_EQ(run.err, "bmpcorners: cannot open " + At("missing.bmp") + ": no such file\n");
}

// However the picture arrives, --info reads it once, front to back, and never waits for
// more: a pipe used to give zeros as if they were the file's fields, a FIFO a hang.
TEST_F(Cli, InfoReadsAFilePipeOrFifoOnce) {
    WritePicture("in.bmp");  // 90 x 60 at 24 bits: 16,374 bytes
    {
        // 270,054 = 54 + 900 * 300: a 300-pixel row at 3 bytes a pixel is 900 bytes, already a
        // multiple of 4. The small picture's 16,374 is likewise 54 + 272 * 60.
        BitmapImage large;  // more than a pipe holds at once: 270,054 bytes
        ASSERT_TRUE(large.ChangeBitDepth(24));
        ASSERT_TRUE(large.Resize(300, 300));
        ASSERT_TRUE(large.Save(At("large.bmp").c_str()));
    }
    // 40 bytes are the 14-byte file header and 26 bytes of the info header: biBitCount (bytes 28
    // and 29) fits, biXPelsPerMeter (38 to 41) is cut, and biClrImportant (from 50) lies past the
    // end.
    const std::string cut = ReadFileText(folder / "in.bmp").substr(0, 40);
    std::ofstream(At("cut.bmp"), std::ios::binary) << cut;

    // How the bytes reach the tool: a path to a file, standard input from a file, a pipe, or a
    // named FIFO.
    enum class Via { Path, StdinFile, Pipe, Fifo };
    struct Case {
        const char* name;
        Via via;
        const char* file;
        std::vector<std::string> lines;  // each a whole line of the report
    };
    const std::string loads = "verdict: loads";
    const Case cases[] = {
        {"regular file",
         Via::Path,
         "in.bmp",
         {"file: " + At("in.bmp"), "file size: 16374 bytes", "biWidth: 90", loads}},
        {"standard input from a file",
         Via::StdinFile,
         "in.bmp",
         {"file: standard input", "file size: 16374 bytes", "biWidth: 90", loads}},
        {"cat | --info -",
         Via::Pipe,
         "in.bmp",
         {"file: standard input", "bytes read: 16374 (not a regular file)", "biWidth: 90",
          "biHeight: 60", loads}},
        {"larger than a pipe's buffer",
         Via::Pipe,
         "large.bmp",
         {"file: standard input", "bytes read: 270054 (not a regular file)", "biWidth: 300",
          loads}},
        {"cut short, through a pipe",
         Via::Pipe,
         "cut.bmp",
         {"bytes read: 40 (not a regular file)", "biBitCount: 24",
          "biXPelsPerMeter: (file ends inside this field)",
          "biClrImportant: (file ends before this field)",
          "verdict: refused: the file ends inside its headers"}},
        {"FIFO",
         Via::Fifo,
         "in.bmp",
         {"file: " + At("fifo"), "bytes read: 16374 (not a regular file)", "biWidth: 90", loads}},
        {"cut short, through a FIFO",
         Via::Fifo,
         "cut.bmp",
         {"bytes read: 40 (not a regular file)",
          "verdict: refused: the file ends inside its headers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolOptions streams;
        // A hang then shows up as timedOut after 30 seconds rather than blocking the suite.
        streams.timeoutSeconds = 30;
        ToolRun run;
        switch (c.via) {
            case Via::Path:
                run = Tool("--info " + At(c.file), streams);
                break;
            case Via::StdinFile:
                streams.stdinFile = At(c.file);
                run = Tool("--info -", streams);
                break;
            case Via::Pipe:
                // The shell pipes cat into the tool, so its standard input is a pipe; both paths
                // are single-quoted for the shell.
                run = RunTool(
                    "/bin/sh",
                    {"-c", "cat '" + At(c.file) + "' | '" + BuiltFile("bmpcorners") + "' --info -"},
                    folder.string(), streams);
                break;
            case Via::Fifo: {
                // Clears the FIFO left by an earlier FIFO case before a new feeder takes the name.
                fs::remove(folder / "fifo");
                const std::string bytes = ReadFileText(folder / c.file);
                // Declared inside the case block, the feeder lives through the tool's run and is
                // destroyed when the block ends.
                const FifoFeeder feeder(At("fifo"),
                                        std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                run = Tool("--info " + At("fifo"), streams);
                break;
            }
        }
        EXPECT_FALSE(run.timedOut) << "still running after 30 s";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Prefixing "\n" lets the report's first line match too; each expected text must stand as
        // a whole line.
        for (const std::string& line : c.lines)
            EXPECT_NE(("\n" + run.out).find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                                    << run.out;
    }
}

TEST_F(Cli, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        const char* arguments;
        const char* problem;
    };
    const Case cases[] = {
        {"", "missing input and output files"},
        {"one.bmp", "missing output file"},
        {"a b c", "one input and one output expected; for many files use -o DIR or -i"},
        {"-x a b", "unknown option '-x'"},
        {"-vx a b", "unknown option '-x'"},
        {"--info-please a b", "unknown option '--info-please'"},
        {"--help=yes", "option --help takes no value"},
        {"--info", "--info needs at least one file"},
        {"--info -v a", "--info cannot be used with -v, -o, -i or --no-sync"},
        {"--info --no-sync a", "--info cannot be used with -v, -o, -i or --no-sync"},
        {"a b -o", "option -o needs a value"},
        {"--jobs", "option --jobs needs a value"},
        {"-j 0 -i a", "-j needs a whole number of files from 1 up, not '0'"},
        {"-j2x -i a", "-j needs a whole number of files from 1 up, not '2x'"},
        {"--jobs=-1 -i a", "-j needs a whole number of files from 1 up, not '-1'"},
        {"-o out -i a", "-i and -o cannot be used together"},
        {"-i", "no input files"},
        {"-o out", "no input files"},
        {"-i a -", "standard input (-) cannot be used with -o or -i"},
        {"-o out x/a.bmp y/a.bmp", "x/a.bmp and y/a.bmp would both be written to out/a.bmp"},
        {"-i a.bmp ./a.bmp", "a.bmp and ./a.bmp are the same file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.arguments);
        // Every usage error exits with 2, writes nothing to standard output and gives one line
        // plus the "Try" line on standard error.
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(run.err, std::string("bmpcorners: ") + c.problem + "\nTry 'bmpcorners --help'.\n")
            << c.arguments;
    }
}

// Outputs are compared as the file system resolves them, not as they are spelled: a
// symbolic link, dangling or not, to another output, or a folder reached by two paths,
// is one file, refused before any is written.
TEST_F(Cli, OutputsThatResolveToOneFileAreRefusedBeforeAnyIsWritten) {
    WritePicture("a.bmp");
    WritePicture("b.bmp");
    fs::create_directories(folder / "out");
    // The link out/a.bmp points at out/b.bmp, which is absent, so a.bmp's output and b.bmp's
    // output would be the same file.
    fs::create_symlink("b.bmp", folder / "out" / "a.bmp");  // dangling: out/b.bmp is not there
    // here points at the test folder itself, so here/a.bmp is a.bmp.
    fs::create_directory_symlink(".", folder / "here");
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    const Case cases[] = {
        {{"-o", At("out"), At("a.bmp"), At("b.bmp")},
         At("a.bmp") + " and " + At("b.bmp") + " would both be written to " + At("out") + "/b.bmp"},
        {{"-i", At("a.bmp"), At("here/a.bmp")},
         At("a.bmp") + " and " + At("here/a.bmp") + " are the same file"},
    };
    // The inputs' bytes are kept to show that neither is touched by a refused run.
    const std::string a = ReadFileText(folder / "a.bmp"), b = ReadFileText(folder / "b.bmp");
    for (const Case& c : cases) {
        const ToolRun run = Args(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.problem;
        EXPECT_EQ(run.err, "bmpcorners: " + c.problem + "\nTry 'bmpcorners --help'.\n");
        EXPECT_EQ(ReadFileText(folder / "a.bmp"), a);
        EXPECT_EQ(ReadFileText(folder / "b.bmp"), b);
        // out/b.bmp must not exist: nothing is written, not even through the link.
        EXPECT_FALSE(fs::exists(folder / "out" / "b.bmp"));
    }
}

// A folder that compares names without case (ext4's casefold, as Windows folders do):
// two outputs whose names differ only in case are one file. Needs root and a kernel
// with casefold; skipped elsewhere.
TEST_F(Cli, OutputsThatDifferOnlyInCaseInACaseFoldingFolderAreOneFile) {
    LoopMount image;
    // Mount returns an empty string on success, otherwise the reason to skip.
    const std::string why = image.Mount("ext4", {"mkfs.ext4", "-q", "-F", "-O", "casefold"});
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string out = image.Point() + "/folded";
    fs::create_directory(out);
    // chattr +F on the new, still empty folder makes it case-folding.
    const ToolRun folded = RunTool("chattr", {"+F", out}, folder.string());
    if (folded.exitCode != 0) GTEST_SKIP() << "cannot make a case-folding folder: " << folded.err;
    fs::create_directories(folder / "x");
    fs::create_directories(folder / "y");
    WritePicture("x/Photo.bmp");
    // At 8 bits, the second picture differs from the first.
    WritePicture("y/photo.bmp", 8);
    const ToolRun run = Args({"-o", out, At("x/Photo.bmp"), At("y/photo.bmp")});
    EXPECT_EQ(run.exitCode, 2);
    // The clash is reported under the second input's spelling, photo.bmp.
    EXPECT_EQ(run.err, "bmpcorners: " + At("x/Photo.bmp") + " and " + At("y/photo.bmp") +
                           " would both be written to " + out +
                           "/photo.bmp\nTry 'bmpcorners --help'.\n");
    // The folder stays empty: the refusal comes before any write.
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Cli, HelpAndVersion) {
    // -h after file names still prints help and exits 0 without running a job.
    for (const char* arguments : {"--help", "-h", "a b -h"}) {
        const ToolRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        // rfind with position 0 returns 0 only when the output starts with the usage line.
        EXPECT_EQ(run.out.rfind("usage: bmpcorners [-v] [--no-sync] INPUT OUTPUT\n", 0), 0u)
            << arguments;
        EXPECT_NE(run.out.find("\nExamples:\n"), std::string::npos) << arguments;
        EXPECT_EQ(run.err, "") << arguments;
    }
    const ToolRun run = Tool("--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "bmpcorners 1.1.0\n");

    struct Case {
        const char* arguments;
        std::string out;
    };
    const Case bmpgen[] = {{"--help", "usage: bmpgen DEPTH WIDTH HEIGHT OUTPUT\n"},
                           {"-h", "usage: bmpgen DEPTH WIDTH HEIGHT OUTPUT\n"},
                           {"--version", "bmpgen 1.1.0\n"}};
    for (const Case& c : bmpgen) {
        const ToolRun generator = RunTool(BuiltFile("bmpgen"), {c.arguments}, folder);
        EXPECT_EQ(generator.exitCode, 0) << c.arguments;
        EXPECT_EQ(generator.out.rfind(c.out, 0), 0u) << c.arguments << generator.out;
    }
}

TEST_F(Cli, OptionsComeInAnyOrderBeforeTheDoubleDash) {
    WritePicture("in.bmp");
    const std::string expected = Expected("in.bmp");
    const std::string line = At("in.bmp") + ": 90 x 60, 24 bits -> " + At("out.bmp") + "\n";
    // -v before the files, between them, and spelled --verbose after them must all give the same
    // line and output.
    for (const std::string& arguments :
         {"-v " + At("in.bmp") + " " + At("out.bmp"), At("in.bmp") + " -v " + At("out.bmp"),
          At("in.bmp") + " " + At("out.bmp") + " --verbose"}) {
        fs::remove(folder / "out.bmp");
        const ToolRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_EQ(run.out, line) << arguments;
        EXPECT_EQ(ReadFileText(folder / "out.bmp"), expected) << arguments;
    }
    // After --, a name that starts with a dash is a file.
    fs::copy_file(folder / "in.bmp", folder / "-v");
    const fs::path before = fs::current_path();
    // The bare names -v and -x resolve in the test folder, made the current directory for this run
    // and restored straight after, so later tests are unaffected.
    fs::current_path(folder);
    // After --, -v is taken as the input and -x as the output.
    const ToolRun run = Tool("-- -v -x");
    fs::current_path(before);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileText(folder / "-x"), expected);
}

// Lines of a report, sorted: files done in parallel finish in any order.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each newline, and a final line with none is still taken; empty text gives an
    // empty vector.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Cli, ManyFilesGoOnPastFailuresAndExitWithTheHighestCode) {
    // Six depths, so that the -v lines cover both the singular and the plural of "bit".
    const std::int32_t depths[] = {1, 4, 8, 16, 24, 32};
    std::vector<std::string> good;
    for (const std::int32_t depth : depths) {
        good.push_back("d" + std::to_string(depth) + ".bmp");
        WritePicture(good.back(), depth);
    }
    std::ofstream(At("text.bmp")) << "not a picture";
    fs::create_directories(folder / "out");
    // Without a trailing newline, since SortedLines strips them.
    const std::string notBmpHint =
        "bmpcorners: hint: convert it to BMP (ImageMagick: convert IN -compress none BMP3:OUT)";

    struct Case {
        const char* name;
        std::vector<std::string> extraInputs;  // after the good ones
        std::string outputDir;
        int exitCode;
        std::vector<std::string> errors;  // sorted
    };
    // missing.bmp has a system reason and so no hint line; "unwritable beats unloadable" expects
    // exit 3 over 1.
    const Case cases[] = {
        {"all good", {}, At("out"), 0, {}},
        {"unloadable",
         {At("text.bmp"), At("missing.bmp")},
         At("out"),
         1,
         {"bmpcorners: cannot load " + At("missing.bmp") + ": no such file",
          "bmpcorners: cannot load " + At("text.bmp") + ": not a BMP file", notBmpHint}},
        {"unwritable beats unloadable",
         {At("text.bmp")},
         At("nowhere"),
         3,
         {"bmpcorners: cannot load " + At("text.bmp") + ": not a BMP file", notBmpHint}},
    };
    for (const Case& c : cases) {
        // One job and three jobs must give the same sorted lines and the same files.
        for (const char* jobs : {"1", "3"}) {
            // Recreated for each run, so outputs from an earlier run cannot satisfy the
            // comparisons.
            fs::remove_all(folder / "out");
            fs::create_directories(folder / "out");
            std::vector<std::string> args{"-v", "-j", jobs, "-o", c.outputDir};
            for (const std::string& name : good)
                args.push_back(At(name));
            args.insert(args.end(), c.extraInputs.begin(), c.extraInputs.end());
            const ToolRun run = Args(args);
            const std::string label = std::string(c.name) + ", -j " + jobs;
            EXPECT_EQ(run.exitCode, c.exitCode) << label << run.err;

            std::vector<std::string> expectedErrors = c.errors;
            std::vector<std::string> expectedOut;
            for (std::size_t i = 0; i < good.size(); ++i) {
                const std::string output = c.outputDir + "/" + good[i];
                // The output folder "nowhere" does not exist, so each good file fails to write
                // with "no such file" and gets no -v line.
                if (c.exitCode == 3) {
                    expectedErrors.push_back("bmpcorners: cannot write " + output +
                                             ": no such file");
                    continue;
                }
                // One bit, not "1 bits".
                expectedOut.push_back(At(good[i]) + ": 90 x 60, " + std::to_string(depths[i]) +
                                      (depths[i] == 1 ? " bit -> " : " bits -> ") + output);
                // Expected writes expected.bmp in the test folder, not in the output folder.
                EXPECT_EQ(ReadFileText(output), Expected(good[i])) << label << " " << good[i];
            }
            std::sort(expectedErrors.begin(), expectedErrors.end());
            std::sort(expectedOut.begin(), expectedOut.end());
            EXPECT_EQ(SortedLines(run.err), expectedErrors) << label;
            EXPECT_EQ(SortedLines(run.out), expectedOut) << label;
            // A refused input writes nothing into the output folder.
            EXPECT_FALSE(fs::exists(folder / "out" / "text.bmp")) << label;
        }
    }
}

TEST_F(Cli, InPlaceMasksEachFileAndLeavesARefusedOneAlone) {
    WritePicture("a.bmp", 8);
    WritePicture("b.bmp", 24);
    std::ofstream(At("text.bmp")) << "not a picture";
    // The expected bytes are taken before the run, because -i overwrites the inputs.
    const std::string expectedA = Expected("a.bmp"), expectedB = Expected("b.bmp");
    const ToolRun run = Tool("-i " + At("a.bmp") + " " + At("text.bmp") + " " + At("b.bmp"));
    // Exit 1 comes from text.bmp; a.bmp before it and b.bmp after it are both masked.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpcorners: cannot load " + At("text.bmp") +
                           ": not a BMP file\nbmpcorners: hint: convert it to BMP (ImageMagick: "
                           "convert IN -compress none BMP3:OUT)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileText(folder / "a.bmp"), expectedA);
    EXPECT_EQ(ReadFileText(folder / "b.bmp"), expectedB);
    EXPECT_EQ(ReadFileText(folder / "text.bmp"), "not a picture");
}

TEST_F(Cli, DashIsStandardInputAndStandardOutput) {
    WritePicture("in.bmp", 4);
    const std::string expected = Expected("in.bmp");
    struct Case {
        std::string arguments;
        bool fromStdin, toStdout;
        std::string verboseLine;  // on standard error when the picture is on standard output
    };
    const Case cases[] = {
        {"-v - " + At("out.bmp"), true, false,
         "standard input: 90 x 60, 4 bits -> " + At("out.bmp") + "\n"},
        {"-v " + At("in.bmp") + " -", false, true,
         At("in.bmp") + ": 90 x 60, 4 bits -> standard output\n"},
        {"-v - -", true, true, "standard input: 90 x 60, 4 bits -> standard output\n"},
    };
    for (const Case& c : cases) {
        fs::remove(folder / "out.bmp");
        ToolOptions streams;
        // Standard input is fed from in.bmp only in the cases that read "-".
        if (c.fromStdin) streams.stdinFile = At("in.bmp");
        const ToolRun run = Tool(c.arguments, streams);
        EXPECT_EQ(run.exitCode, 0) << c.arguments << run.err;
        // When the picture goes to standard output, the -v line moves to standard error, so the
        // two never mix.
        EXPECT_EQ(c.toStdout ? run.out : ReadFileText(folder / "out.bmp"), expected) << c.arguments;
        EXPECT_EQ(c.toStdout ? run.err : run.out, c.verboseLine) << c.arguments;
    }

    std::ofstream(At("text.bmp")) << "not a picture";
    ToolOptions text;
    text.stdinFile = At("text.bmp");
    // A refused input with both streams as "-" writes nothing to standard output.
    const ToolRun run = Tool("- -", text);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "bmpcorners: cannot load standard input: not a BMP file\nbmpcorners: hint: "
              "convert it to BMP (ImageMagick: convert IN -compress none BMP3:OUT)\n");
}

// Standard input is read through the reader as it comes, never copied anywhere first:
// an endless stream that is no picture is refused after its first bytes, and the
// temporary folder is never used.
TEST_F(Cli, StandardInputStreamsThroughTheReader) {
    ToolOptions zeros;
    // An endless stream: the run can finish only if the tool stops after the first bytes; the
    // 20-second timeout catches a read to the end.
    zeros.stdinFile = "/dev/zero";
    zeros.timeoutSeconds = 20;
    for (const char* arguments : {"- out.bmp", "- -"}) {
        const ToolRun run = Tool(arguments, zeros);
        EXPECT_FALSE(run.timedOut) << arguments;
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_EQ(run.err, "bmpcorners: cannot load standard input: not a BMP file\n" + kNotBmpHint)
            << arguments;
    }

    WritePicture("in.bmp", 8);
    const std::string expected = Expected("in.bmp");
    ToolOptions noTemporaryFolder;
    noTemporaryFolder.stdinFile = At("in.bmp");
    // TMPDIR names a folder that does not exist, so any temporary file made there would fail.
    noTemporaryFolder.environment = {"TMPDIR=" + At("no-such-folder")};
    ToolRun run = Tool("- -", noTemporaryFolder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    run = Tool("- " + At("out.bmp"), noTemporaryFolder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileText(folder / "out.bmp"), expected);
}

// Rows too long to stream from an input of unknown length go through the image: the
// grid, and beside it only a buffer of bounded size, not a second row as long as the
// picture is wide.
TEST_F(Cli, LongRowsFromAStreamCostTheGridAndLittleMore) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory is several times what the tool uses";
#endif
    // 2^25 pixels at 4 bytes each are 134,217,728 bytes, 128 MiB.
    constexpr std::int32_t kWidth = 1 << 25;  // one row of 128 MiB at 32 bits
    BmpBuilder file(kWidth, 1, 32);
    // 4,096 bytes of pixels are 1,024 of the 2^25 pixels; the rest of the row is missing.
    file.cutAt = HeadersSize + 4096;  // rows cut short: the picture is white
    file.rows.resize(4096, 0x40);
    file.WriteTo(At("wide.bmp"));
    ToolOptions wide;
    wide.stdinFile = At("wide.bmp");  // as standard input, its length is not known
    // Writing to /dev/null keeps output files out of the measurement.
    const ToolRun run = Tool("- /dev/null", wide);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    rusage children{};
    // For RUSAGE_CHILDREN, ru_maxrss is the peak of the largest waited-for child, in kilobytes on
    // Linux; divided by 1,024, it gives MiB.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    const double peakMiB = static_cast<double>(children.ru_maxrss) / 1024.0;
    const double gridMiB = static_cast<double>(kWidth) * 4 / (1 << 20);
    // The limit is 192 MiB, the 128-MiB grid plus half again, so a second 128-MiB row would exceed
    // it.
    EXPECT_LT(peakMiB, gridMiB * 1.5) << "peak " << peakMiB << " MiB for a grid of " << gridMiB;
}

// With standard input and output closed, the files the tool opens would take their
// numbers; a -v line must never land inside a picture.
TEST_F(Cli, ClosedStandardStreamsNeverReceiveAPicture) {
    // Two jobs, so two files are open at once while -v lines are written.
    std::vector<std::string> args = {"-v", "-j", "2", "-o", At("out")};
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        WritePicture(name, i % 2 == 0 ? 24 : 8);
        expected.push_back(Expected(name));
        args.push_back(At(name));
    }
    fs::create_directories(folder / "out");
    ToolOptions closed;
    // Both standard input and standard output are closed before the tool starts.
    closed.closeInAndOut = true;
    const ToolRun run = Args(args, closed);
    EXPECT_EQ(run.exitCode, 0) << "the -v lines go to /dev/null: " << run.err;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadFileText(folder / "out" / ("p" + std::to_string(i) + ".bmp")), expected[i])
            << i;
    // Exactly six entries: no stray file came from a -v line.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), fs::directory_iterator()), 6);
}

// - on a standard stream that was closed names no stream: refused, never read as the
// empty file or written into the null device that the tool keeps on its number.
TEST_F(Cli, AClosedStandardStreamAsInputOrOutputIsRefused) {
    WritePicture("in.bmp");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool closeIn;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {"- as output",
         {"-v", At("in.bmp"), "-"},
         false,
         3,
         "bmpcorners: cannot write standard output: bad file descriptor\n"},
        {"- as input",
         {"-", At("out.bmp")},
         true,
         1,
         "bmpcorners: cannot load standard input: bad file descriptor\n"},
        {"--info -",
         {"--info", "-"},
         true,
         1,
         "bmpcorners: cannot load standard input: bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolOptions closed;
        (c.closeIn ? closed.closeIn : closed.closeOut) = true;
        const ToolRun run = Args(c.arguments, closed);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        // No out.bmp: the refusal comes before anything is written.
        EXPECT_FALSE(fs::exists(folder / "out.bmp"));
    }
}

TEST_F(Cli, AFailedWriteToStandardOutputIsReportedAndFails) {
    WritePicture("in.bmp");
    struct Case {
        std::string arguments;
        StdoutTo out;
        std::string reason;
    };
    const std::string job = At("in.bmp") + " " + At("out.bmp");
    // DevFull makes each write fail with "no space left on device"; ClosedPipe is a pipe whose
    // reader has gone.
    const Case cases[] = {
        {"-v " + job, StdoutTo::DevFull, "no space left on device"},
        {"-v " + job, StdoutTo::ClosedPipe, "broken pipe"},
        {"--info " + At("in.bmp"), StdoutTo::DevFull, "no space left on device"},
        {"--info " + At("in.bmp"), StdoutTo::ClosedPipe, "broken pipe"},
        {At("in.bmp") + " -", StdoutTo::DevFull, "no space left on device"},
        {At("in.bmp") + " -", StdoutTo::ClosedPipe, "broken pipe"},
        {"--help", StdoutTo::DevFull, "no space left on device"},
        {"-v -o " + At("") + " " + At("in.bmp"), StdoutTo::ClosedPipe, "broken pipe"},
    };
    for (const Case& c : cases) {
        ToolOptions streams;
        streams.out = c.out;
        const ToolRun run = Tool(c.arguments, streams);
        // Every case, --help included, must exit with 3 and give the system reason.
        EXPECT_EQ(run.exitCode, 3) << c.arguments << " " << c.reason;
        EXPECT_EQ(run.err, "bmpcorners: cannot write standard output: " + c.reason + "\n")
            << c.arguments;
    }
}

TEST_F(Cli, ProgressCounterOnlyOnATerminalAndForSeveralFiles) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WritePicture(name);
    fs::create_directories(folder / "out");
    const std::string three =
        "-o " + At("out") + " " + At("a.bmp") + " " + At("b.bmp") + " " + At("c.bmp");
    ToolOptions terminal;
    // Standard error is a terminal, the one case in which the counter is shown.
    terminal.err = StderrTo::Terminal;

    ToolRun run = Tool(three, terminal);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("bmpcorners: 3/3 files"), std::string::npos) << run.err;
    // The last four characters are a carriage return and the terminal sequence that erases to the
    // end of the line.
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K")
        << "the counter is cleared at the end";

    run = Tool("-o " + At("out") + " " + At("a.bmp"), terminal);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "one file: no counter";

    run = Tool(three);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "") << "not a terminal: no counter";

    // A -v line on the same terminal starts where the counter stood, cleared first.
    ToolOptions both;
    both.err = StderrTo::Terminal;
    both.out = StdoutTo::Terminal;
    // With one job and both streams on terminals, the -v lines are looked for on standard error,
    // among the counter's updates.
    run = Tool("-v -j 1 " + three, both);
    EXPECT_EQ(run.exitCode, 0);
    std::size_t lines = 0;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        const std::size_t at = run.err.find(At(name) + ": 90 x 60");
        ASSERT_NE(at, std::string::npos) << run.err;
        const std::string before = run.err.substr(0, at);
        // Each -v line must start the output, follow a newline, or follow the erase sequence that
        // clears the counter.
        EXPECT_TRUE(before.empty() || before.ends_with("\n") || before.ends_with("\r\033[K"))
            << "the counter is cleared before " << name << ": " << run.err;
        ++lines;
    }
    EXPECT_EQ(lines, 3u) << run.err;
}

}  // namespace
}  // namespace vantrel
