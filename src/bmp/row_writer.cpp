#include "bmp/row_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bmp/header_fields.h"
#include "bmp/layout.h"
#include "bmp/pixel_codec.h"
#include "files/file_stream.h"
#include "files/little_endian.h"

namespace vantrel {

namespace {

// The largest file this writer can produce: at most 4 stored bytes a pixel (a 1-pixel
// wide row pads to 4 bytes at any depth) plus the headers and the largest colour table.
// It must fit the 32-bit size fields of the headers.
static_assert(MaxPixelCount * 4 + HeadersSize + std::uint64_t{256} * ColourTableEntrySize <=
                  0xFFFFFFFFu,
              "bfSize and biSizeImage must hold every image's size");

std::int32_t OrDefault(std::int32_t pelsPerMeter) {
    return pelsPerMeter != 0 ? pelsPerMeter : DefaultPelsPerMeter;
}

}  // namespace

StoredLayout LayoutOf(std::int32_t width, std::int32_t height, std::int32_t depth) {
    StoredLayout layout;
    const std::uint64_t tableSize = IsIndexedDepth(depth)
                                        ? (std::uint64_t{1} << depth) * ColourTableEntrySize
                                    : depth == 16 ? MaskBlockSize
                                                  : 0;
    layout.rowsOffset = HeadersSize + tableSize;
    layout.rowSize = PaddedRowSize(width, depth);
    // MaxPixelCount keeps this inside the 32-bit size fields (see above).
    layout.fileSize = layout.rowsOffset + layout.rowSize * static_cast<std::uint64_t>(height);
    return layout;
}

bool BmpRowWriter::Open(const char* path, const OutputOptions& options) {
    return file_.Open(path, options);
}

bool BmpRowWriter::Finish(int& error) {
    WritePending();
    // A mapped output has its full size from the start: only a complete one may stand.
    if (Ok() && file_.Mapped() && position_ != layout_.fileSize) Fail(EIO);
    // Only a complete file replaces the target; on a failure the temporary goes.
    if (Ok() && !file_.Commit()) Fail(errno);
    // A failed output's temporary goes now, not when the writer is destroyed, which a
    // process that ends at once (_Exit) never reaches.
    if (!Ok()) file_.Abandon();
    error = error_;
    return Ok();
}

void BmpRowWriter::Fail(int error) {
    if (Ok()) error_ = error != 0 ? error : EIO;
}

void BmpRowWriter::Field(std::uint16_t value) {
    std::uint8_t bytes[2];
    StoreLittleEndian16(bytes, value);
    Bytes(bytes, sizeof bytes);
}

void BmpRowWriter::Field(std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreLittleEndian32(bytes, value);
    Bytes(bytes, sizeof bytes);
}

void BmpRowWriter::Bytes(const std::uint8_t* bytes, std::size_t count) {
    if (!Ok()) return;
    if (!file_.Mapped()) {
        if (std::fwrite(bytes, 1, count, file_.Stream()) != count) Fail(errno);
        return;
    }
    // A window at a time: the map never holds more than a window's pages.
    constexpr std::size_t kPart = std::size_t{1} << 20;
    while (count > 0) {
        const std::size_t part = std::min(count, kPart);
        std::uint8_t* place = file_.MappedBytes(position_, part);
        if (place == nullptr) {
            Fail(errno);
            return;
        }
        // memmove: bytes may lie in the map already, where RowsInPlace put them.
        if (place != bytes) std::memmove(place, bytes, part);
        position_ += part;
        bytes += part;
        count -= part;
    }
}

std::uint8_t* BmpRowWriter::RowsInPlace(std::size_t count) {
    if (!Ok() || !file_.Mapped()) return nullptr;
    return file_.MappedBytes(position_, count * static_cast<std::size_t>(layout_.rowSize));
}

void BmpRowWriter::EndRow() {
    static constexpr std::uint8_t kZeros[4] = {};
    if (padding_ > 0) Bytes(kZeros, padding_);
}

void BmpRowWriter::Rows(const std::uint8_t* rows, std::size_t stride, std::size_t count) {
    // Rows laid out as the file has them, padding zeroed (the reader's runs), go out in
    // one write: a tall, narrow picture would otherwise cost a write or two per row.
    bool asStored = stride == pixelBytes_ + padding_;
    for (std::size_t t = 0; asStored && padding_ > 0 && t < count; ++t) {
        const std::uint8_t* pad = rows + t * stride + pixelBytes_;
        asStored = std::all_of(pad, pad + padding_, [](std::uint8_t b) { return b == 0; });
    }
    if (asStored) {
        Bytes(rows, stride * count);
        return;
    }
    for (std::size_t t = 0; t < count; ++t) {
        Bytes(rows + t * stride, pixelBytes_);
        EndRow();
    }
}

bool BmpRowWriter::RowsFromPlaces(std::size_t storedRow,
                                  std::span<const std::uint8_t* const> rows) {
    if (!Ok()) return true;
    const std::uint64_t offset = layout_.rowsOffset + storedRow * layout_.rowSize;
    if (file_.WriteRowsAt(offset, rows, static_cast<std::size_t>(layout_.rowSize))) return true;
    if (errno == ENOTSUP) return false;
    Fail(errno);
    return true;
}

void BmpRowWriter::RowAt(std::size_t storedRow, const std::uint8_t* row, std::size_t from,
                         std::size_t to) {
    // A megabyte at a time: rows written one by one would cost a call each.
    constexpr std::size_t kPendingBytes = std::size_t{1} << 20;
    const std::uint64_t offset = layout_.rowsOffset + storedRow * layout_.rowSize + from;
    if (!pending_.empty() &&
        (pendingAt_ + pending_.size() != offset || pending_.size() + (to - from) > kPendingBytes))
        WritePending();
    if (pending_.empty()) pendingAt_ = offset;
    pending_.insert(pending_.end(), row + from, row + to);
}

void BmpRowWriter::WritePending() {
    if (!pending_.empty() && Ok() && !file_.WriteAt(pendingAt_, pending_.data(), pending_.size()))
        Fail(errno);
    pending_.clear();
}

void BmpRowWriter::Headers(const BmpDescription& picture) {
    const std::int32_t depth = picture.depth;
    layout_ = LayoutOf(picture.width, picture.height, depth);
    pixelBytes_ =
        static_cast<std::size_t>(PixelBytes(static_cast<std::uint64_t>(picture.width), depth));
    padding_ = static_cast<std::size_t>(layout_.rowSize - pixelBytes_);
    position_ = 0;
    if (Ok() && mayMap_ && !file_.Map(layout_.fileSize) && errno != ENOTSUP) Fail(errno);
    const bool indexed = IsIndexedDepth(depth);
    const std::uint64_t tableEntries = indexed ? std::uint64_t{1} << depth : 0;
    const std::uint64_t imageSize = layout_.fileSize - layout_.rowsOffset;

    BmpFileHeader file;
    file.bfOffBits = static_cast<std::uint32_t>(layout_.rowsOffset);
    file.bfSize = static_cast<std::uint32_t>(layout_.fileSize);
    BmpInfoHeader info;
    info.biSize = InfoHeaderSize;
    info.biWidth = picture.width;
    info.biHeight = picture.height;  // positive: bottom row first
    info.biBitCount = static_cast<std::uint16_t>(depth);
    info.biCompression = depth == 16 ? CompressionBitfields : CompressionRgb;
    info.biSizeImage = static_cast<std::uint32_t>(imageSize);
    info.biXPelsPerMeter = OrDefault(picture.xPelsPerMeter);
    info.biYPelsPerMeter = OrDefault(picture.yPelsPerMeter);
    ForEachHeaderField(file, info, [this](const HeaderField&, auto value) { Field(value); });

    if (indexed) {
        for (std::size_t index = 0; index < tableEntries; ++index) {
            const PixelBGRA entry = picture.palette[index];
            const std::uint8_t bytes[ColourTableEntrySize] = {entry.blue, entry.green, entry.red,
                                                              entry.alpha};
            Bytes(bytes, sizeof bytes);
        }
    } else if (depth == 16) {
        Field(std::uint32_t{RedMask565});
        Field(std::uint32_t{GreenMask565});
        Field(std::uint32_t{BlueMask565});
    }
}

}  // namespace vantrel
