// Calls the export the way a host application does: load the shared library, look up
// BMPCorners, call it through the pointer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/loaded_module.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"
#include "vantrel_bmp_corners.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder and names files in it two ways: as UTF-16 for the
// export's path arguments, and as native narrow paths for the test's own saving and loading.
class SharedLibrary : public LoadedModuleTest {
  protected:
    // The UTF-16 form of a path inside the test folder; name is UTF-8.
    std::u16string Wide(const std::string& name) const {
        // Copying the bytes into a std::u8string makes std::filesystem read them as UTF-8, so
        // non-ASCII names reach the export as the matching UTF-16 rather than going through the
        // locale.
        return (folder / fs::path(std::u8string(name.begin(), name.end()))).u16string();
    }
    std::string Narrow(const std::string& name) const { return (folder / name).string(); }

    void WritePicture(const std::string& name, std::int32_t depth, std::int32_t w, std::int32_t h) {
        ASSERT_TRUE(PictureWithoutBlack(depth, w, h).Save(Narrow(name).c_str()));
    }

    TempDir dir;
    // Initialised from dir, which is declared first and so is constructed first; swapping the two
    // members would call Root() on an unconstructed TempDir.
    fs::path folder{dir.Root()};
};

TEST_F(SharedLibrary, PaintsTheCornersAndKeepsEverythingElse) {
    struct Case {
        // black is the number of pixels expected to be black afterwards: 3285 of the 307,200 in a
        // 640 × 480 picture, and all but 5 of the 1764 in a 42 × 42 one.
        std::int32_t depth, width, height, black;
    };
    const Case cases[] = {{24, 640, 480, 3285},
                          {32, 640, 480, 3285},
                          {24, 1, 1, 1},
                          {32, 1, 1, 1},
                          {24, 42, 42, 42 * 42 - 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        // Each case overwrites in.bmp and out.bmp, so the checks below see only this case's files.
        WritePicture("in.bmp", c.depth, c.width, c.height);
        EXPECT_EQ(corners(Wide("in.bmp").c_str(), Wide("out.bmp").c_str()), 999);

        BitmapImage before, after;
        ASSERT_TRUE(before.Load(Narrow("in.bmp").c_str()));
        ASSERT_TRUE(after.Load(Narrow("out.bmp").c_str()));
        ASSERT_EQ(after.Width(), c.width);
        ASSERT_EQ(after.Height(), c.height);
        EXPECT_EQ(after.BitDepth(), c.depth);
        std::int32_t black = 0;
        // Every black output pixel counts as painted and must keep its input alpha, and every
        // other pixel must equal the input, so the count holds only if the written picture starts
        // with no black pixel.
        for (std::int32_t x = 0; x < c.width; ++x) {
            for (std::int32_t y = 0; y < c.height; ++y) {
                const PixelBGRA was = before.PixelValue(x, y), now = after.PixelValue(x, y);
                if (IsBlack(now)) {
                    ++black;
                    EXPECT_EQ(now.alpha, was.alpha) << "alpha is kept";
                } else {
                    EXPECT_EQ(now, was);
                }
            }
        }
        EXPECT_EQ(black, c.black);
    }
}

TEST_F(SharedLibrary, StatusAndOutputForEveryKindOfPath) {
    WritePicture("in.bmp", 24, 90, 90);
    WritePicture("\xe5\x9b\xbe\xe7\x89\x87 caf\xc3\xa9 \xf0\x9f\x98\x80.bmp", 24, 90, 90);
    // 0xD800 with no low surrogate after it is not valid UTF-16, so this name has no UTF-8 form.
    const std::u16string unpaired = Wide("in") + char16_t{0xD800} + u".bmp";
    // A relative name of 200,000 characters, which the system cannot open or create as a file.
    const std::u16string longPath(200000, u'a');
    struct Case {
        const char* what;
        std::optional<std::u16string> in, out;
        std::int32_t status;
        std::optional<std::string> written;  // the output file that must exist afterwards
    };
    // status is what the export must return. A written name means that file must load with a black
    // pixel at (0, 0); without one, out.bmp must be absent afterwards.
    const Case cases[] = {
        {"plain", Wide("in.bmp"), Wide("out.bmp"), 999, "out.bmp"},
        {"missing input", Wide("none.bmp"), Wide("out.bmp"), 1, std::nullopt},
        {"null input", std::nullopt, Wide("out.bmp"), 1, std::nullopt},
        {"null output", Wide("in.bmp"), std::nullopt, 999, std::nullopt},
        {"output folder missing", Wide("in.bmp"), Wide("no/such/out.bmp"), 999, std::nullopt},
        {"non-ASCII names", Wide("\xe5\x9b\xbe\xe7\x89\x87 caf\xc3\xa9 \xf0\x9f\x98\x80.bmp"),
         Wide("\xe5\x87\xba\xe5\x8a\x9b \xc3\xa0\xc3\xa7\xc3\xa9 \xf0\x90\x90\x80.bmp"), 999,
         "\xe5\x87\xba\xe5\x8a\x9b \xc3\xa0\xc3\xa7\xc3\xa9 \xf0\x90\x90\x80.bmp"},
        {"unpaired surrogate", unpaired, Wide("out.bmp"), 1, std::nullopt},
        {"200,000 characters", longPath, Wide("out.bmp"), 1, std::nullopt},
        {"200,000 character output", Wide("in.bmp"), longPath, 999, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case so the absence check reflects only this call; the non-ASCII
        // case writes a different name, which is checked by loading it.
        fs::remove(folder / "out.bmp");
        const std::int32_t status =
            corners(c.in ? c.in->c_str() : nullptr, c.out ? c.out->c_str() : nullptr);
        EXPECT_EQ(status, c.status);
        if (c.written) {
            BitmapImage image;
            EXPECT_TRUE(image.Load(Narrow(*c.written).c_str()));
            EXPECT_TRUE(IsBlack(image.PixelValue(0, 0)));
        } else {
            EXPECT_FALSE(fs::exists(folder / "out.bmp"));
        }
    }
}

TEST_F(SharedLibrary, SameFileInAndOutIsReplacedByThePaintedPicture) {
    WritePicture("both.bmp", 8, 100, 100);
    EXPECT_EQ(corners(Wide("both.bmp").c_str(), Wide("both.bmp").c_str()), 999);
    BitmapImage image;
    ASSERT_TRUE(image.Load(Narrow("both.bmp").c_str()));
    EXPECT_EQ(image.Width(), 100);
    EXPECT_TRUE(IsBlack(image.PixelValue(0, 0)));
    // Opposite corners are painted while the centre keeps its colour, so the painted picture
    // replaced the input file.
    EXPECT_TRUE(IsBlack(image.PixelValue(99, 99)));
    EXPECT_FALSE(IsBlack(image.PixelValue(50, 50)));
}

// Many hosts (script interpreters among them) never unload what they load: the module's
// unload hook then runs at process exit, after static destructors.
TEST(SharedLibraryLifetime, HostThatExitsWithoutUnloadingExitsCleanly) {
    // The load and the exit happen in a forked child, so a crash during exit-time teardown shows
    // up here as a signal status instead of ending the test program.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        void* const handle = dlopen(BuiltModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        // std::exit with the handle still open leaves the unloading to process teardown; exit code
        // 2 tells a failed dlopen apart from a crash.
        std::exit(handle != nullptr ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SharedLibraryExports, BMPCornersIsTheOnlyExportedSymbol) {
    // nm -D --defined-only lists the dynamic symbols the module itself defines, one per line; T
    // marks a symbol in the code section.
    const std::string command = "nm -D --defined-only " + BuiltModulePath;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char line[512];
    // Lines longer than 511 characters arrive in several pieces, which leaves the newline count
    // unchanged.
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr)
        listing += line;
    EXPECT_NE(listing.find(" T BMPCorners\n"), std::string::npos) << listing;
    // One line only: the export itself.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << listing;
}

}  // namespace
}  // namespace vantrel
