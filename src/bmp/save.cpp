// Save: the image's rows through the writer (row_writer.cpp), bottom row first,
// encoded several at a time (a long row a piece at a time) into one reused buffer.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "bmp/load_save.h"
#include "bmp/pixel_codec.h"
#include "bmp/row_reader.h"
#include "bmp/row_writer.h"
#include "files/file_stream.h"
#include "image/nearest_colour.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

bool BitmapImage::Save(const char* path, int* systemError, Durability durability) {
    int ignored = 0;
    int& error = systemError != nullptr ? *systemError : ignored;
    error = 0;
    BmpRowWriter out;
    OutputOptions options;
    options.durability = durability;
    if (!out.Open(path, options)) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    // The standard palette that an indexed image without one is saved with stays.
    if (IsIndexedDepth(bitDepth) && !HasPalette()) FillStandardPalette();
    WriteImage(*this, out);
    return out.Finish(error);
}

bool BitmapImage::Save(const std::filesystem::path& path, int* systemError, Durability durability) {
    return Save(Utf8PathOf(path).c_str(), systemError, durability);
}

bool BitmapImage::Save(const std::filesystem::path& path, std::error_code* reason,
                       Durability durability) {
    int error = 0;
    const bool saved = Save(Utf8PathOf(path).c_str(), &error, durability);
    if (reason != nullptr) *reason = saved ? std::error_code{} : SystemReason(error);
    return saved;
}

std::vector<std::byte> BitmapImage::SaveToMemory() const {
    const StoredLayout layout = LayoutOf(width, height, bitDepth);
    std::vector<std::byte> file;
    try {
        file.resize(static_cast<std::size_t>(layout.fileSize) + 1);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const std::span<std::byte> written(file.data(), static_cast<std::size_t>(layout.fileSize));
    const FileHandle stream = OpenMemoryForWriting(file);
    if (!stream) return {};
    BmpRowWriter out;
    out.Borrow(stream.get(), Durability::NoSync);
    WriteImage(*this, out);
    int error = 0;
    if (!out.Finish(error) || !TakeWrittenBytes(stream.get(), written)) return {};
    file.pop_back();
    return file;
}

namespace {

// Rows are encoded into a buffer of about this size and written together.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

// At 32 bits the grid's rows are the stored rows: bottom row first, they go out from
// where they lie, a thousand rows a write, with no copy into a buffer. False, nothing
// written, where the output cannot take them so (see RowsFromPlaces).
bool WriteGridRows(const BitmapImage& image, BmpRowWriter& out) {
    constexpr std::size_t kRowsAWrite = 1024;
    std::array<const std::uint8_t*, kRowsAWrite> places{};
    const auto height = static_cast<std::size_t>(image.Height());
    for (std::size_t storedRow = 0; storedRow < height && out.Ok();) {
        const std::size_t count = std::min(kRowsAWrite, height - storedRow);
        for (std::size_t t = 0; t < count; ++t) {
            const auto y = static_cast<std::int32_t>(height - 1 - (storedRow + t));
            places[t] = reinterpret_cast<const std::uint8_t*>(image.Row(y));
        }
        if (!out.RowsFromPlaces(storedRow, std::span(places.data(), count))) return false;
        storedRow += count;
    }
    return true;
}

}  // namespace

void WriteImage(const BitmapImage& image, BmpRowWriter& out) {
    const std::int32_t depth = image.BitDepth();
    const std::int32_t width = image.Width();
    const std::int32_t height = image.Height();
    const bool indexed = IsIndexedDepth(depth);
    const auto columns = static_cast<std::size_t>(width);
    const auto stride = static_cast<std::size_t>(PaddedRowSize(width, depth));

    // Whole rows, several to a buffer, their padding left 0, and the buffer in one write: a
    // write a row costs more than the copy. At 32 bits, where the grid holds the stored
    // bytes, a gathering write takes the rows from the grid itself (WriteGridRows), and a
    // mapped output takes rows in place, with no buffer and no copy. A row longer than the
    // buffer goes in pieces of up to DefaultRowBufferBytes.
    const bool wholeRows = stride <= kBatchBytes;
    const std::size_t rowsPerBatch =
        wholeRows ? std::min(kBatchBytes / stride, static_cast<std::size_t>(height)) : 0;
    const std::size_t pieceWidth =
        std::min(DefaultRowBufferBytes * 8 / static_cast<std::size_t>(depth), columns);
    std::vector<PixelBGRA> palette;
    try {
        if (indexed && !image.HasPalette()) {
            // An indexed image is written against a palette; the standard one if it has
            // none.
            palette = StandardPalette(depth);
        } else if (indexed) {
            palette.resize(std::size_t{1} << depth);
            for (std::size_t index = 0; index < palette.size(); ++index)
                palette[index] = image.PaletteEntry(static_cast<std::int32_t>(index));
        }
    } catch (const std::bad_alloc&) {
        out.Fail(ENOMEM);
        return;
    }
    out.Headers(BmpDescription{width, height, depth, palette, image.XPelsPerMeter(),
                               image.YPelsPerMeter()});
    std::vector<std::uint8_t> buffer;
    // The buffer is made when first needed: a mapped output may need none.
    const auto bufferFor = [&](std::size_t bytes) -> std::uint8_t* {
        try {
            if (buffer.size() < bytes) buffer.resize(bytes);
        } catch (const std::bad_alloc&) {
            out.Fail(ENOMEM);
            return nullptr;
        }
        return buffer.data();
    };

    // Only 1, 4 and 8 bits use it: the palette's nearest colours, as NearestPaletteIndex
    // finds them.
    NearestColourLookup lookup(palette.data(), indexed ? palette.size() : 0);
    if (depth == 32 && WriteGridRows(image, out)) return;
    if (wholeRows) {
        for (std::int32_t y = height - 1; y >= 0 && out.Ok();) {
            const std::size_t rows = std::min(rowsPerBatch, static_cast<std::size_t>(y) + 1);
            std::uint8_t* into = out.RowsInPlace(rows);
            if (into == nullptr) into = bufferFor(rowsPerBatch * stride);
            if (into == nullptr) return;
            for (std::size_t t = 0; t < rows; ++t, --y)
                EncodePixels(depth, lookup, image.Row(y), columns, into + t * stride);
            out.Rows(into, stride, rows);
        }
        return;
    }
    if (bufferFor(static_cast<std::size_t>(PixelBytes(pieceWidth, depth))) == nullptr) return;
    for (std::int32_t y = height - 1; y >= 0 && out.Ok(); --y) {
        const PixelBGRA* row = image.Row(y);
        for (std::size_t first = 0; first < columns; first += pieceWidth) {
            const std::size_t count = std::min(pieceWidth, columns - first);
            EncodePixels(depth, lookup, row + first, count, buffer.data());
            out.Bytes(buffer.data(), static_cast<std::size_t>(PixelBytes(count, depth)));
        }
        out.EndRow();
    }
}

}  // namespace vantrel
