// bmpgen: writes synthetic BMP pictures of any supported depth, for the demo sample,
// benchmarks and test corpora. The pictures come from the library's own writer.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utf8_names.h"
#include "vantrel/bitmap_image.h"

namespace {

constexpr const char* kUsage =
    "usage: bmpgen DEPTH WIDTH HEIGHT OUTPUT\n"
    "       bmpgen -h | --help | --version\n"
    "Writes a colourful test picture of WIDTH x HEIGHT pixels at DEPTH bits\n"
    "(1, 4, 8, 16, 24 or 32) to OUTPUT.\n"
    "Exit status: 0 done, 2 usage error, 3 OUTPUT cannot be written.\n";

// Help and version go to standard output; a failed write there is an error too.
int Print(const char* text) {
    std::fputs(text, stdout);
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "bmpgen: cannot write standard output: %s\n", std::strerror(errno));
        return 3;
    }
    return 0;
}

bool ParseInt(const char* text, std::int32_t& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// Smooth colour ramps across the picture with a diagonal stripe, plus an alpha ramp,
// so that every channel and every region of a row carries information.
vantrel::PixelBGRA PatternAt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const auto ramp = [](std::int64_t position, std::int64_t extent) {
        return static_cast<std::uint8_t>(extent > 1 ? position * 255 / (extent - 1) : 0);
    };
    const bool stripe = ((x + y) / 16) % 2 == 0;
    return vantrel::PixelBGRA{ramp(x, w), ramp(y, h), static_cast<std::uint8_t>(stripe ? 200 : 40),
                              static_cast<std::uint8_t>((x ^ y) & 0xFF)};
}

}  // namespace

// The tool's work, on arguments in UTF-8; the entry point is tool_main.cpp's.
int vantrel::ToolMain(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        return Print(kUsage);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        return Print("bmpgen " VANTREL_VERSION "\n");
    }
    std::int32_t depth = 0, width = 0, height = 0;
    if (argc != 5 || !ParseInt(argv[1], depth) || !ParseInt(argv[2], width) ||
        !ParseInt(argv[3], height)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    vantrel::BitmapImage image;
    if (!image.ChangeBitDepth(depth)) {
        std::fprintf(stderr, "bmpgen: unsupported depth %d\n", depth);
        return 2;
    }
    if (!image.Resize(width, height)) {
        std::fprintf(stderr, "bmpgen: cannot make a picture of %d x %d pixels\n", width, height);
        return 2;
    }
    const bool indexed = vantrel::IsIndexedDepth(depth);
    for (std::int32_t y = 0; y < height; ++y) {
        vantrel::PixelBGRA* row = image.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
            vantrel::PixelBGRA pixel = PatternAt(x, y, width, height);
            // Indexed pictures take palette colours as they are, so the writer's
            // nearest-colour search has an exact answer for every pixel.
            if (indexed) pixel = image.PaletteEntry((x / 8 + y / 8) % image.PaletteSize());
            row[x] = pixel;
        }
    }
    int error = 0;
    if (!image.Save(argv[4], &error)) {
        std::fprintf(stderr, "bmpgen: cannot write %s: %s\n", argv[4], std::strerror(error));
        return 3;
    }
    return 0;
}
