// The corner job through the library's own path, for make bench: Load into an image,
// MaskCorners, Save. It writes what bmpcorners writes; bench/run_bench.py times it beside
// bmpcorners, whose job streams the rows instead. Neither waits for the disk, as the
// peers they are timed against do not.
#include <cstdio>
#include <cstring>

#include "vantrel/bitmap_image.h"
#include "vantrel/mask_corners.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: library_corners INPUT OUTPUT\n", stderr);
        return 2;
    }
    vantrel::BitmapImage image;
    const vantrel::LoadOutcome outcome = image.LoadFile(argv[1]);
    if (outcome != vantrel::LoadOutcome::Loaded) {
        std::fprintf(stderr, "library_corners: cannot load %s: %s\n", argv[1],
                     vantrel::DescribeLoadOutcome(outcome));
        return 1;
    }
    vantrel::MaskCorners(image);
    int error = 0;
    if (!image.Save(argv[2], &error, vantrel::Durability::NoSync)) {
        std::fprintf(stderr, "library_corners: cannot write %s: %s\n", argv[2],
                     std::strerror(error));
        return 3;
    }
    return 0;
}
