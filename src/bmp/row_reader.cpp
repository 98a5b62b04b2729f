#include "bmp/row_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "bmp/header_fields.h"

namespace vantrel {

namespace {

// Gaps are skipped through this much stack space at a time, so that no offset in a
// header can size an allocation.
constexpr std::size_t kSkipChunk = 4096;

// Accepts or refuses a complete header. Loaded means: go on and read the rows.
LoadOutcome Judge(const BmpInfoHeader& info) {
    // Older, shorter headers have another layout; reading the 40-byte one from them
    // would take colours and pixels for header fields.
    if (info.biSize < InfoHeaderSize) return LoadOutcome::UnsupportedHeader;
    // Two refusals of the compression field, told apart for the user: masks are read
    // for 16-bit pixels only; every other value but BI_RGB is compressed data.
    const bool bitfields = info.biCompression == CompressionBitfields;
    if (bitfields && info.biBitCount != 16) return LoadOutcome::UnsupportedMasks;
    if (info.biCompression != CompressionRgb && !bitfields)
        return LoadOutcome::UnsupportedCompression;
    if (!IsSupportedDepth(info.biBitCount)) return LoadOutcome::UnsupportedDepth;
    if (info.biWidth <= 0) return LoadOutcome::BadDimensions;
    if (info.biHeight < 0) return LoadOutcome::TopDown;
    if (info.biHeight == 0) return LoadOutcome::BadDimensions;
    // 64 bits: no header value can overflow the product.
    const std::uint64_t count =
        static_cast<std::uint64_t>(info.biWidth) * static_cast<std::uint64_t>(info.biHeight);
    if (count > MaxPixelCount) return LoadOutcome::TooLarge;
    return LoadOutcome::Loaded;
}

// 16 bits: the values of a row that the file does not hold (the first whole ones of
// `values` arrived) repeat the last value read; last carries it from row to row.
void RepeatLastValue(std::uint8_t* bytes, std::size_t values, std::size_t arrived,
                     std::uint16_t& last) {
    if (arrived > 0) last = LoadLittleEndian16(bytes + 2 * (arrived - 1));
    for (std::size_t x = arrived; x < values; ++x)
        StoreLittleEndian16(bytes + 2 * x, last);
}

}  // namespace

std::size_t BmpRowReader::ReadSome(std::uint8_t* destination, std::size_t count) {
    const std::size_t arrived = std::fread(destination, 1, count, stream_.get());
    position_ += arrived;
    return arrived;
}

LoadOutcome BmpRowReader::Open(const char* path) {
    FileHandle stream = OpenFile(path, "rb");
    if (!stream) return LoadOutcome::CannotOpen;
    path_ = path;
    return Open(std::move(stream));
}

LoadOutcome BmpRowReader::Open(FileHandle stream) {
    stream_ = std::move(stream);
    if (!stream_) return LoadOutcome::CannotOpen;
    std::FILE* in = stream_.get();
    // A regular file read from its first byte (also on standard input) has its length
    // from the descriptor; a stream that starts further in, or a pipe, has none.
    FileIdentity identity;
    lengthKnown_ = std::ftell(in) == 0 && IdentityOf(in, identity) && identity.regular;
    length_ = identity.length;
    const auto field = [this, in](auto& value) {
        position_ += sizeof value;
        return ReadField(in, value);
    };

    // The signature is judged by its value, not by the read: an empty file keeps the
    // default and is refused below as cut short, not as foreign. A file of one byte has
    // only that byte to be judged by.
    std::uint8_t signature[2] = {};
    const std::size_t signatureBytes = std::fread(signature, 1, sizeof signature, in);
    position_ += signatureBytes;
    const bool typeRead = signatureBytes == sizeof signature;
    if (signatureBytes > 0 && signature[0] != (BmpSignature & 0xFF)) return LoadOutcome::NotBmp;
    if (typeRead) file_.bfType = LoadLittleEndian16(signature);
    if (file_.bfType != BmpSignature) return LoadOutcome::NotBmp;

    // All 15 other fields are read, whatever the earlier ones gave.
    bool all = typeRead;
    bool sizeRead = false;
    ForEachHeaderField(file_, info_, [&](const HeaderField& description, auto& member) {
        if (description.offset == 0) return;  // the signature, read above
        const bool read = field(member);
        all = read && all;
        if (description.offset == FileHeaderSize) sizeRead = read;  // biSize
    });
    if (!all) {
        // A stream that opens but cannot be read (a folder, for one) is no short file.
        if (std::ferror(in) != 0) return LoadOutcome::CannotOpen;
        // A short file with an old, short header is refused for its header, not its length.
        return sizeRead && info_.biSize < InfoHeaderSize ? LoadOutcome::UnsupportedHeader
                                                         : LoadOutcome::HeaderTruncated;
    }
    headersRead_ = true;

    const LoadOutcome verdict = Judge(info_);
    if (verdict != LoadOutcome::Loaded) return verdict;

    const std::int32_t depth = Depth();
    if (IsIndexedDepth(depth)) {
        BitmapImage standard;
        standard.ChangeBitDepth(depth);
        palette_.resize(std::size_t{1} << depth);
        // The colour table follows the info header, whatever its size, and runs up to
        // the pixel rows; entries past what the depth can index are skipped.
        const std::uint64_t tableStart = std::uint64_t{FileHeaderSize} + info_.biSize;
        const std::uint64_t tableBytes =
            !OffsetIsNegative() && file_.bfOffBits > tableStart ? file_.bfOffBits - tableStart : 0;
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(tableBytes / ColourTableEntrySize, palette_.size()));
        if (count > 0) SkipTo(tableStart);
        for (std::size_t index = 0; index < palette_.size(); ++index) {
            palette_[index] = index < count
                                  ? standard.PaletteEntry(static_cast<std::int32_t>(index))
                                  : BlankPixel;
        }
        for (std::size_t index = 0; index < count; ++index) {
            // An entry the file does not hold keeps its standard colour.
            std::array<std::uint8_t, ColourTableEntrySize> entry{};
            position_ += entry.size();
            if (ReadExactly(entry.data(), 1, static_cast<std::int32_t>(entry.size()), in))
                palette_[index] = PixelBGRA{entry[0], entry[1], entry[2], entry[3]};
        }
    } else if (depth == 16 && info_.biCompression == CompressionBitfields) {
        // Three 32-bit masks right after the first 40 header bytes, inside a larger header
        // too; only their low halves count. A mask that cannot be read keeps its default.
        std::uint16_t ignored = 0;
        field(masks_.red);
        field(ignored);
        field(masks_.green);
        field(ignored);
        field(masks_.blue);
        field(ignored);
    }
    if (!OffsetIsNegative()) SkipTo(file_.bfOffBits);
    return LoadOutcome::Loaded;
}

void BmpRowReader::SkipTo(std::uint64_t offset) {
    std::array<std::uint8_t, kSkipChunk> scratch;
    while (position_ < offset) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSkipChunk, offset - position_));
        if (ReadSome(scratch.data(), chunk) < chunk) return;
    }
}

PixelMeaning BmpRowReader::Meaning() const {
    return PixelMeaning(Depth(), ColoursOf(palette_.data(), palette_.size()), masks_);
}

RowPlan BmpRowReader::Plan(std::size_t pieceLimit) const {
    // Judge bounded width × height, so a row is at most 4 bytes a pixel: 1 GiB.
    const auto rowSize = static_cast<std::size_t>(RowSize());
    RowPlan plan;
    plan.lengthKnown = lengthKnown_;
    plan.length = length_;
    plan.wholeRows = rowSize <= pieceLimit;
    if (plan.wholeRows) {
        plan.rowsPerRead = std::min(pieceLimit / rowSize, static_cast<std::size_t>(Height()));
    } else {
        plan.pieceBytes = std::max<std::size_t>(12, pieceLimit / 12 * 12);
    }
    // A row longer than a piece must be known complete before its first piece goes out,
    // which takes the input's length. 16-bit rows are complete by definition.
    plan.streams = plan.wholeRows || plan.lengthKnown || Depth() == 16;
    return plan;
}

BmpRowReader::RowsResult BmpRowReader::ReadRows(const RowPlan& plan,
                                                const std::function<void(RowPiece&)>& consumer) {
    try {
        buffer_.resize(plan.wholeRows ? plan.rowsPerRead * static_cast<std::size_t>(RowSize())
                                      : plan.pieceBytes);
    } catch (const std::bad_alloc&) {
        return RowsResult::OutOfMemory;
    }
    if (plan.wholeRows) {
        ReadWholeRows(plan.rowsPerRead, consumer);
    } else {
        ReadRowPieces(plan, consumer);
    }
    return RowsResult::Done;
}

void BmpRowReader::ReadWholeRows(std::size_t rowsPerRead,
                                 const std::function<void(RowPiece&)>& consumer) {
    const auto rowSize = static_cast<std::size_t>(RowSize());
    const auto height = static_cast<std::size_t>(Height());
    const auto width = static_cast<std::size_t>(Width());
    const auto pixelBytes = static_cast<std::size_t>(PixelBytes(width, Depth()));
    const bool is16 = Depth() == 16;
    bool ended = false;
    std::uint16_t last = 0;
    for (std::size_t done = 0; done < height;) {
        const std::size_t rows = std::min(rowsPerRead, height - done);
        const std::size_t wanted = rows * rowSize;
        const std::size_t got = ended ? 0 : ReadSome(buffer_.data(), wanted);
        ended = ended || got < wanted;
        // The rows that arrived whole, then (1 to 32 bits) the rest, missing.
        const std::size_t whole = got / rowSize;
        if (pixelBytes < rowSize) {
            for (std::size_t t = 0; t < rows; ++t)
                std::memset(buffer_.data() + t * rowSize + pixelBytes, 0, rowSize - pixelBytes);
        }
        if (is16) {
            if (whole > 0)
                last = LoadLittleEndian16(buffer_.data() + (whole - 1) * rowSize + 2 * (width - 1));
            for (std::size_t t = whole; t < rows; ++t) {
                const std::size_t start = t * rowSize;
                const std::size_t inRow = got > start ? std::min(got - start, rowSize) : 0;
                RepeatLastValue(buffer_.data() + start, width, std::min(inRow / 2, width), last);
            }
        }
        const auto handOut = [&](std::size_t first, std::size_t count, bool present) {
            if (count == 0) return;
            RowPiece piece;
            piece.storedRow = done + first;
            piece.rows = count;
            piece.stride = rowSize;
            piece.pixels = width;
            piece.bytes = buffer_.data() + first * rowSize;
            piece.present = present;
            piece.rowEnd = true;
            consumer(piece);
        };
        const std::size_t present = is16 ? rows : whole;
        handOut(0, present, true);
        handOut(present, rows - present, false);
        done += rows;
    }
}

bool BmpRowReader::ReadWholeRow(std::uint8_t* destination) {
    const auto rowSize = static_cast<std::size_t>(RowSize());
    return ReadSome(destination, rowSize) == rowSize;
}

void BmpRowReader::ReadRowPieces(const RowPlan& plan,
                                 const std::function<void(RowPiece&)>& consumer) {
    const std::uint64_t* fileLength = plan.lengthKnown ? &plan.length : nullptr;
    const std::size_t pieceBytes = plan.pieceBytes;
    const std::int32_t depth = Depth();
    const std::uint64_t rowSize = RowSize();
    const std::uint64_t pixelBytes = PixelBytes(static_cast<std::uint64_t>(Width()), depth);
    const auto height = static_cast<std::size_t>(Height());
    const bool is16 = depth == 16;
    // Bytes the file still holds: a row is complete when all of its bytes are there.
    std::uint64_t remaining =
        fileLength != nullptr && *fileLength > position_ ? *fileLength - position_ : 0;
    bool missing = false;
    bool ended = false;
    std::uint16_t last = 0;
    for (std::size_t k = 0; k < height; ++k) {
        if (!is16 && !missing && fileLength != nullptr) {
            missing = remaining < rowSize;
            if (!missing) remaining -= rowSize;
        }
        for (std::uint64_t next = 0; next < rowSize;) {
            const std::uint64_t begin = next;
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, rowSize - begin));
            next += count;
            std::size_t got = 0;
            if (is16 ? !ended : !missing) got = ReadSome(buffer_.data(), count);
            if (got < count) {
                ended = true;
                if (!is16 && !missing && fileLength == nullptr) {
                    // Of unknown length, the input has just shown this row incomplete:
                    // the whole row comes again, missing.
                    missing = true;
                    next = 0;
                    continue;
                }
                // Only a file that shrank while being read gets here at 1 to 32 bits
                // without a missing row; its bytes are then defined as 0.
                if (!is16) std::memset(buffer_.data() + got, 0, count - got);
            }
            const std::uint64_t end = std::min<std::uint64_t>(begin + count, pixelBytes);
            if (end <= begin) continue;  // padding only
            RowPiece piece;
            piece.storedRow = k;
            piece.firstPixel =
                static_cast<std::size_t>(begin * 8 / static_cast<std::uint64_t>(depth));
            piece.rowEnd = end == pixelBytes;
            const std::size_t endPixel =
                piece.rowEnd
                    ? static_cast<std::size_t>(Width())
                    : static_cast<std::size_t>(end * 8 / static_cast<std::uint64_t>(depth));
            piece.pixels = endPixel - piece.firstPixel;
            piece.bytes = buffer_.data();
            piece.present = is16 || !missing;
            if (is16)
                RepeatLastValue(piece.bytes, piece.pixels, std::min(got / 2, piece.pixels), last);
            consumer(piece);
        }
    }
}

}  // namespace vantrel
