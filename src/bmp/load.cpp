// Load: the reader's rows (row_reader.cpp) into the image, each decoded straight
// into its row of the grid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "bmp/load_save.h"
#include "bmp/pixel_codec.h"
#include "bmp/row_reader.h"
#include "files/file_stream.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

namespace {

// The state a refused file leaves behind: 1 × 1 at 1 bit, one white pixel, standard
// two-colour palette. The resolution is the caller's business.
void Reset(BitmapImage& image) {
    image.ChangeBitDepth(1);
    image.Resize(1, 1);
}

}  // namespace

LoadOutcome BitmapImage::LoadFile(const char* path, std::error_code* reason) {
    return LoadFile(path, Forms::Strict, reason);
}

LoadOutcome BitmapImage::LoadFile(const std::filesystem::path& path, std::error_code* reason) {
    return LoadFile(Utf8PathOf(path).c_str(), Forms::Strict, reason);
}

LoadOutcome BitmapImage::LoadFile(const char* path, Forms forms, std::error_code* reason) {
    BmpRowReader reader;
    const LoadOutcome verdict = reader.Open(path, forms);
    const LoadOutcome outcome = LoadFromReader(*this, reader, verdict);
    if (reason != nullptr) *reason = ReasonOf(outcome, reader);
    return outcome;
}

LoadOutcome BitmapImage::LoadFile(const std::filesystem::path& path, Forms forms,
                                  std::error_code* reason) {
    return LoadFile(Utf8PathOf(path).c_str(), forms, reason);
}

LoadOutcome BitmapImage::LoadFromMemory(std::span<const std::byte> file) {
    BmpRowReader reader;
    const LoadOutcome verdict = reader.Open(OpenMemoryForReading(file));
    return LoadFromReader(*this, reader, verdict);
}

std::error_code ReasonOf(LoadOutcome outcome, const BmpRowReader& reader) {
    if (outcome == LoadOutcome::Loaded) return {};
    if (outcome == LoadOutcome::CannotOpen && reader.SystemError() != 0)
        return SystemReason(reader.SystemError());
    return make_error_code(outcome);
}

LoadOutcome LoadFromReader(BitmapImage& image, BmpRowReader& reader, LoadOutcome verdict) {
    // A file without the signature leaves the image exactly as it was.
    if (verdict == LoadOutcome::NotBmp) return verdict;
    if (reader.HeadersRead()) {
        // Kept even when a check refused the file.
        image.SetPelsPerMeter(reader.InfoHeader().biXPelsPerMeter,
                              reader.InfoHeader().biYPelsPerMeter);
    }
    if (verdict != LoadOutcome::Loaded) {
        Reset(image);
        return verdict;
    }

    image.ChangeBitDepth(reader.Depth());
    if (!image.ResizeForOverwrite(reader.Width(), reader.Height())) {
        Reset(image);
        return LoadOutcome::OutOfMemory;
    }
    for (std::size_t index = 0; index < reader.Palette().size(); ++index)
        image.SetPaletteEntry(static_cast<std::int32_t>(index), reader.Palette()[index]);

    const std::int32_t lastRow = image.Height() - 1;
    if (DecodesInPlace(reader.Depth())) {
        // Each stored row straight into its row of the grid, which it fits, padding and
        // all, and widened there while it is still in the cache: the grid is written once
        // and the file read in a read or two a row, with no buffer between. The first row
        // that the file ends inside and every later one are white with alpha 0.
        // A top-down picture's rows come top row first.
        const auto width = static_cast<std::size_t>(image.Width());
        const auto rowAt = [&](std::int32_t k) { return reader.TopDown() ? k : lastRow - k; };
        std::int32_t k = 0;
        for (; k <= lastRow; ++k) {
            PixelBGRA* row = image.Row(rowAt(k));
            if (!reader.ReadWholeRow(reinterpret_cast<std::uint8_t*>(row))) break;
            DecodeInPlace(reader.Depth(), row, width);
        }
        for (; k <= lastRow; ++k)
            std::fill_n(image.Row(rowAt(k)), width, BlankPixel);
        return LoadOutcome::Loaded;
    }

    const PixelMeaning meaning = reader.Meaning();
    // Rows longer than a piece come in pieces, also from an input of unknown length: a
    // row found incomplete only at its end then comes again as missing, and goes white
    // over what its first pieces set. No row buffer beside the grid grows with the width.
    const auto result = reader.ReadRows(reader.Plan(DefaultRowBufferBytes), [&](RowPiece& piece) {
        for (std::size_t t = 0; t < piece.rows; ++t) {
            PixelBGRA* out = image.Row(lastRow - static_cast<std::int32_t>(piece.storedRow + t)) +
                             piece.firstPixel;
            // Every pixel is set here, once: the grid comes unset. A missing row is white
            // with alpha 0.
            if (piece.present) {
                DecodePixels(meaning, piece.bytes + t * piece.stride, piece.pixels, out);
            } else {
                std::fill(out, out + piece.pixels, BlankPixel);
            }
        }
    });
    if (result != BmpRowReader::RowsResult::Done) {
        Reset(image);
        return LoadOutcome::OutOfMemory;
    }
    return LoadOutcome::Loaded;
}

}  // namespace vantrel
