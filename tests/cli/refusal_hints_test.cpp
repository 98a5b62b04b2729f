// The hints that name an ImageMagick command, followed as a user would: the refused file
// is one that ImageMagick itself writes (or one of its files with a header value
// changed), the command is taken from the tool's own hint line and run, and the tool
// must then load what it wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_dir.h"
#include "support/fifo_feeder.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace vantrel {
namespace {

// Debian's ImageMagick, by its full path: another `convert` may come first on PATH.
constexpr const char* kConvert = "/usr/bin/convert";

// The command in a hint line: what stands between "(ImageMagick: " and ")".
std::string CommandIn(const std::string& hintLine) {
    const std::string opening = "(ImageMagick: ";
    const std::size_t start = hintLine.find(opening);
    if (start == std::string::npos) return {};
    const std::size_t from = start + opening.size();
    return hintLine.substr(from, hintLine.find(')', from) - from);
}

TEST(RefusalHints, TheImageMagickCommandOfEachHintMakesAFileTheToolLoads) {
    if (access(kConvert, X_OK) != 0) GTEST_SKIP() << kConvert << " is missing (.ci/install-deps)";
    TempDir dir;
    const std::string tool = BuiltFile("bmpcorners");
    const auto run = [&dir](const std::string& program, const std::vector<std::string>& args) {
        return RunTool(program, args, dir.Root());
    };
    const std::string gradient = "gradient:red-blue";

    struct Case {
        const char* name;
        std::vector<std::string> make;  // ImageMagick's arguments; IN is the refused file
        std::size_t patchAt;            // 0: as ImageMagick wrote it
        std::vector<std::uint8_t> patch;
        const char* reason;
        const char* depthAfter;  // in the -v line of the rewritten file
    };
    const Case cases[] = {
        {"RLE8",
         {"-size", "64x48", gradient, "-colors", "16", "-type", "Palette", "-compress", "RLE",
          "BMP3:IN"},
         0,
         {},
         "unsupported compression",
         "8 bits"},
        {"OS/2 header",
         {"-size", "64x48", gradient, "-colors", "16", "-type", "Palette", "BMP2:IN"},
         0,
         {},
         "unsupported header (older than the 40-byte info header)",
         "4 bits"},
        {"32 bits with alpha",
         {"-size", "64x48", gradient, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
          "+channel", "BMP:IN"},
         0,
         {},
         "channel masks are supported only at 16 bits",
         "32 bits"},
        {"masks at 24 bits",
         {"-size", "64x48", gradient, "-type", "TrueColor", "BMP3:IN"},
         30,
         {3},
         "channel masks are supported only at 16 bits",
         "24 bits"},
        {"top-down",
         {"-size", "64x48", gradient, "-type", "TrueColor", "BMP3:IN"},
         22,
         {0xD0, 0xFF, 0xFF, 0xFF},
         "top-down rows are not supported",
         "24 bits"},
        {"PNG",
         {"-size", "64x48", gradient, "-type", "TrueColor", "PNG:IN"},
         0,
         {},
         "not a BMP file (a PNG picture)",
         "24 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Path("in.bmp"), out = dir.Path("out.bmp");
        std::vector<std::string> make = c.make;
        make.back().replace(make.back().find("IN"), 2, in);
        ASSERT_EQ(run(kConvert, make).exitCode, 0);
        if (!c.patch.empty()) PatchFileBytes(in, c.patchAt, c.patch);

        // The module's refusals, which --strict gives.
        const ToolRun refused = run(tool, {"--strict", in, dir.Path("masked.bmp")});
        ASSERT_EQ(refused.exitCode, 1);
        ASSERT_EQ(refused.err.substr(0, refused.err.find('\n')),
                  "bmpcorners: cannot load " + in + ": " + c.reason);
        const std::string command = CommandIn(refused.err);
        ASSERT_FALSE(command.empty()) << refused.err;

        // The words of the command, with the file names in place of IN and OUT.
        std::vector<std::string> words;
        std::istringstream split(command);
        for (std::string word; split >> word;) {
            if (word == "IN") word = in;
            if (word.ends_with(":OUT")) word.replace(word.size() - 3, 3, out);
            words.push_back(word);
        }
        ASSERT_EQ(words.front(), "convert") << command;
        words.erase(words.begin());
        const ToolRun rewritten = run(kConvert, words);
        ASSERT_EQ(rewritten.exitCode, 0) << command << "\n" << rewritten.err;

        const ToolRun loaded = run(tool, {"-v", out, dir.Path("masked.bmp")});
        EXPECT_EQ(loaded.exitCode, 0) << command << "\n" << loaded.err;
        EXPECT_EQ(loaded.out,
                  out + ": 64 x 48, " + c.depthAfter + " -> " + dir.Path("masked.bmp") + "\n")
            << command;
    }
}

// The hint is picked by the file's headers, read again after the refusal; a FIFO cannot
// be read again (opening it once more waited for a writer that never came), so its hint
// is the one that covers every cause of the refusal.
TEST(RefusalHints, AFifoGetsItsHintWithoutASecondRead) {
    TempDir dir;
    std::vector<std::uint8_t> os2(26, 0);  // file header and a 12-byte OS/2 header
    os2[0] = 'B';
    os2[1] = 'M';
    os2[14] = 12;
    const std::string fifo = dir.Path("in.fifo");
    FifoFeeder feeder(fifo, os2);
    ToolOptions streams;
    streams.timeoutSeconds = 20;
    const ToolRun run = RunTool(BuiltFile("bmpcorners"), {"--strict", fifo, dir.Path("out.bmp")},
                                dir.Root(), streams);
    if (run.timedOut) feeder.Release();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "bmpcorners: cannot load " + fifo +
                           ": unsupported header (older than the 40-byte info header)\n"
                           "bmpcorners: hint: an OS/2 bitmap: give it a Windows header "
                           "(ImageMagick: convert IN -compress none BMP3:OUT)\n");
}

}  // namespace
}  // namespace vantrel
