// Load and Save of the library, each timed around the call alone, for make bench's
// library rows: `library_load_save INPUT OUTPUT` prints "LOAD_MS SAVE_MS". Save does not
// wait for the disk (Durability::NoSync), as the peers timed beside it do not either.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "call_timing.h"
#include "vantrel/bitmap_image.h"

using vantrel_bench::MillisecondsSince;

int main(int argc, char** argv) {
    if (!vantrel_bench::HasInputAndOutput(argc, "library_load_save")) return 2;
    vantrel::BitmapImage image;
    const auto loadStart = std::chrono::steady_clock::now();
    const vantrel::LoadOutcome outcome = image.LoadFile(argv[1]);
    const double loadMs = MillisecondsSince(loadStart);
    if (outcome != vantrel::LoadOutcome::Loaded) {
        std::fprintf(stderr, "library_load_save: cannot load %s: %s\n", argv[1],
                     vantrel::DescribeLoadOutcome(outcome));
        return 1;
    }
    int error = 0;
    const auto saveStart = std::chrono::steady_clock::now();
    const bool saved = image.Save(argv[2], &error, vantrel::Durability::NoSync);
    const double saveMs = MillisecondsSince(saveStart);
    if (!saved) {
        std::fprintf(stderr, "library_load_save: cannot write %s: %s\n", argv[2],
                     std::strerror(error));
        return 3;
    }
    std::printf("%.3f %.3f\n", loadMs, saveMs);
    return 0;
}
