// Load: the reader's rows (bmp_row_reader.cpp) into the image, each decoded straight
// into its row of the grid.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vantrel/bitmap_image.h"
#include "bmp_row_reader.h"
#include "pixel_rows.h"

namespace vantrel {

namespace {

// The state a refused file leaves behind: 1 × 1 at 1 bit, one white pixel, standard
// two-colour palette. The resolution is the caller's business.
void Reset(BitmapImage& image) {
    image.ChangeBitDepth(1);
    image.Resize(1, 1);
}

}  // namespace

LoadOutcome BitmapImage::LoadFile(const char* path) {
    BmpRowReader reader;
    const LoadOutcome verdict = reader.Open(path);
    return LoadFrom(reader, verdict);
}

LoadOutcome BitmapImage::LoadFrom(BmpRowReader& reader, LoadOutcome verdict) {
    // A file without the signature leaves the image exactly as it was.
    if (verdict == LoadOutcome::NotBmp) return verdict;
    if (reader.HeadersRead()) {
        // Kept even when a check refused the file.
        xPelsPerMeter = reader.InfoHeader().biXPelsPerMeter;
        yPelsPerMeter = reader.InfoHeader().biYPelsPerMeter;
    }
    if (verdict != LoadOutcome::Loaded) {
        Reset(*this);
        return verdict;
    }

    ChangeBitDepth(reader.Depth());
    if (!Resize(reader.Width(), reader.Height())) {
        Reset(*this);
        return LoadOutcome::OutOfMemory;
    }
    std::copy(reader.Palette().begin(), reader.Palette().end(), palette.begin());

    const PixelMeaning meaning = reader.Meaning();
    const std::int32_t lastRow = height - 1;
    // Whole rows, however long: the image holds far more than one row anyway.
    const std::size_t pieceLimit = std::max<std::size_t>(
        RowPieceBytes, static_cast<std::size_t>(PaddedRowSize(width, bitDepth)));
    const auto result = reader.ReadRows(pieceLimit, [&](RowPiece& piece) {
        PixelBGRA* out =
            Row(lastRow - static_cast<std::int32_t>(piece.storedRow)) + piece.firstPixel;
        // Missing rows stay as Resize left them: white with alpha 0.
        if (piece.present) DecodePixels(meaning, piece.bytes, piece.pixels, out);
    });
    if (result != BmpRowReader::RowsResult::Done) {
        Reset(*this);
        return LoadOutcome::OutOfMemory;
    }
    return LoadOutcome::Loaded;
}

}  // namespace vantrel
