// A C++ user of the installed library: every public header, a picture made, masked,
// saved, inspected and read back. Writes picture.bmp into the current folder.
#include <vantrel/bitmap_image.h>
#include <vantrel/bmp_format.h>
#include <vantrel/bmp_rows.h>
#include <vantrel/header_inspection.h>
#include <vantrel/mask_corners.h>
#include <vantrel/pixel_copy.h>
#include <vantrel/resample.h>

#include <cstdio>

int main() {
    vantrel::BitmapImage image;
    if (!image.ChangeBitDepth(8) || !image.Resize(120, 90)) return 1;
    vantrel::MaskCorners(image);
    vantrel::BitmapImage copy(image);
    vantrel::CopyPixel(image, 0, 0, copy, 60, 45);
    if (!vantrel::ResampleImage(copy, 'P', 50)) return 1;
    if (!image.Save("picture.bmp")) return 1;

    const vantrel::BmpInfoHeader info = vantrel::ReadBmpInfoHeader("picture.bmp");
    vantrel::BitmapImage back;
    const bool ok = back.Load("picture.bmp") && info.biWidth == 120 && info.biBitCount == 8 &&
                    back.PixelValue(0, 0) == vantrel::PixelBGRA{0, 0, 0, 0} &&
                    back.PixelValue(60, 45) == vantrel::PixelBGRA{255, 255, 255, 0} &&
                    copy.Width() == 60 && copy.Height() == 45;
    std::printf("mask_picture: %s\n", ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
