// stbi_load and stbi_write_bmp, each timed around the call alone, for make bench's
// library rows: `stb_load_save INPUT OUTPUT` prints "LOAD_MS SAVE_MS". The picture keeps
// the channels the file has (3, or 4 with alpha), as the library's Load keeps them.
#include <chrono>
#include <cstdio>

#include "call_timing.h"
#include "stb_image.h"
#include "stb_image_write.h"

using vantrel_bench::MillisecondsSince;

int main(int argc, char** argv) {
    if (!vantrel_bench::HasInputAndOutput(argc, "stb_load_save")) return 2;
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto loadStart = std::chrono::steady_clock::now();
    unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 0);
    const double loadMs = MillisecondsSince(loadStart);
    if (pixels == nullptr) {
        std::fprintf(stderr, "stb_load_save: cannot load %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    const auto saveStart = std::chrono::steady_clock::now();
    const int saved = stbi_write_bmp(argv[2], width, height, channels, pixels);
    const double saveMs = MillisecondsSince(saveStart);
    stbi_image_free(pixels);
    if (saved == 0) {
        std::fprintf(stderr, "stb_load_save: cannot write %s\n", argv[2]);
        return 3;
    }
    std::printf("%.3f %.3f\n", loadMs, saveMs);
    return 0;
}
