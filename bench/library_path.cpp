// The corner job the way a user of the library writes it: Load the picture into an
// image, MaskCorners, Save. make bench times it beside the streaming job of bmpcorners,
// so that the library's own path cannot regress unnoticed.
#include <cstdio>

#include "vantrel/bitmap_image.h"
#include "vantrel/mask_corners.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vantrel_library_path INPUT OUTPUT\n", stderr);
        return 2;
    }
    vantrel::BitmapImage image;
    if (!image.Load(argv[1])) return 1;
    vantrel::MaskCorners(image);
    return image.Save(argv[2]) ? 0 : 3;
}
