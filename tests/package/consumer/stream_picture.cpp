// A C++ user of the installed row stream: picture.bmp (written by mask_picture) copied
// row by row, as stored bytes and as pixels, and both copies checked against Load.
#include <vantrel/bitmap_image.h>
#include <vantrel/bmp_rows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Streams in to out as stored rows or as pixels, through a buffer of bufferBytes.
bool Copy(const char* in, const char* out, bool pixels, std::size_t bufferBytes) {
    vantrel::BmpReader reader;
    vantrel::BmpWriter writer;
    if (reader.Open(in) != vantrel::LoadOutcome::Loaded || !writer.Open(out) ||
        !writer.Headers(reader.Description()))
        return false;
    const vantrel::LoadOutcome read =
        pixels
            ? reader.ReadPixelRows([&](vantrel::PixelRows& run) { writer.Write(run); }, bufferBytes)
            : reader.ReadStoredRows([&](vantrel::StoredRows& run) { writer.Write(run); },
                                    bufferBytes);
    return read == vantrel::LoadOutcome::Loaded && writer.Finish();
}

bool SamePixels(const char* first, const char* second) {
    vantrel::BitmapImage a;
    vantrel::BitmapImage b;
    if (!a.Load(first) || !b.Load(second) || a.Width() != b.Width() || a.Height() != b.Height() ||
        a.BitDepth() != b.BitDepth())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x)
            if (a.PixelValue(x, y) != b.PixelValue(x, y)) return false;
    return true;
}

}  // namespace

int main() {
    // 100 bytes: the 120-pixel rows of picture.bmp come in pieces.
    const bool ok = Copy("picture.bmp", "stored.bmp", false, 100) &&
                    Copy("picture.bmp", "pixels.bmp", true, 100) &&
                    SamePixels("picture.bmp", "stored.bmp") &&
                    SamePixels("picture.bmp", "pixels.bmp");
    std::printf("stream_picture: %s\n", ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
