#include "bmp/row_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "bmp/header_fields.h"
#include "image/nearest_colour.h"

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

// The sizes of the headers that the wide reader lays out by their size: OS/2 1.x's 12
// bytes, and from 16 bytes on (OS/2 2.x's, cut at their size, up to 40).
bool IsWideHeaderSize(std::uint32_t size) {
    return size == 12 || size >= 16;
}

// The header sizes of the Windows versions; other sizes from 16 to 64 bytes are OS/2's.
bool IsWindowsHeaderSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size > 64;
}

constexpr std::uint32_t CompressionRle8 = 1;
constexpr std::uint32_t CompressionRle4 = 2;
constexpr std::uint32_t CompressionAlphaBitfields = 6;

// The wide reader's judgement: the strict one's, plus RLE8 and RLE4, masks at 32 bits,
// alpha masks, top-down rows and OS/2 headers. Still refused: JPEG and PNG inside a BMP,
// OS/2 Huffman and RLE24 (compression 3 and 4 after an OS/2 header), other depths.
LoadOutcome JudgeWide(const BmpInfoHeader& info) {
    if (info.biSize < 12 || (info.biSize > 12 && info.biSize < 16))
        return LoadOutcome::UnsupportedHeader;
    const bool os2 = !IsWindowsHeaderSize(info.biSize);
    const std::uint32_t compression = info.biCompression;
    const std::int32_t depth = info.biBitCount;
    const bool masks =
        !os2 && (compression == CompressionBitfields || compression == CompressionAlphaBitfields);
    if (masks && depth != 16 && depth != 32) return LoadOutcome::UnsupportedMasks;
    const bool rle = compression == CompressionRle8 || compression == CompressionRle4;
    if (compression != CompressionRgb && !masks && !rle) return LoadOutcome::UnsupportedCompression;
    if (!IsSupportedDepth(depth)) return LoadOutcome::UnsupportedDepth;
    if ((compression == CompressionRle8 && depth != 8) ||
        (compression == CompressionRle4 && depth != 4))
        return LoadOutcome::UnsupportedCompression;
    if (info.biWidth <= 0) return LoadOutcome::BadDimensions;
    // A compressed picture cannot be stored top-down.
    if (info.biHeight < 0 && rle) return LoadOutcome::TopDown;
    if (info.biHeight == 0 || info.biHeight == INT32_MIN) return LoadOutcome::BadDimensions;
    const std::uint64_t count = static_cast<std::uint64_t>(info.biWidth) *
                                static_cast<std::uint64_t>(std::abs(std::int64_t{info.biHeight}));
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

// The piece of stored row k that holds its pixel bytes from begin to end (of pixelBytes
// in all): where it starts, how many pixels it holds, whether it ends the row.
RowPiece PieceOfRow(std::size_t k, std::uint64_t begin, std::uint64_t end, std::uint64_t pixelBytes,
                    std::int32_t depth, std::int32_t width) {
    const auto bits = static_cast<std::uint64_t>(depth);
    RowPiece piece;
    piece.storedRow = k;
    piece.firstPixel = static_cast<std::size_t>(begin * 8 / bits);
    piece.rowEnd = end == pixelBytes;
    const std::size_t endPixel =
        piece.rowEnd ? static_cast<std::size_t>(width) : static_cast<std::size_t>(end * 8 / bits);
    piece.pixels = endPixel - piece.firstPixel;
    return piece;
}

}  // namespace

std::size_t BmpRowReader::ReadSome(std::uint8_t* destination, std::size_t count) {
    const std::size_t arrived = std::fread(destination, 1, count, stream_.get());
    position_ += arrived;
    return arrived;
}

LoadOutcome BmpRowReader::Open(const char* path, Forms forms) {
    FileHandle stream = OpenFile(path, "rb");
    if (!stream) {
        systemError_ = errno != 0 ? errno : ENOENT;
        return LoadOutcome::CannotOpen;
    }
    path_ = path;
    return OpenStream(std::move(stream), forms, true);
}

LoadOutcome BmpRowReader::Open(FileHandle stream, Forms forms) {
    return OpenStream(std::move(stream), forms, false);
}

LoadOutcome BmpRowReader::OpenStream(FileHandle stream, Forms forms, bool atStart) {
    forms_ = forms;
    stream_ = std::move(stream);
    if (!stream_) {
        systemError_ = EBADF;
        return LoadOutcome::CannotOpen;
    }
    std::FILE* in = stream_.get();
    const bool wide = forms == Forms::Wide;
    // A regular file read from its first byte (also on standard input) has its length
    // from the descriptor; a stream that starts further in, or a pipe, has none.
    lengthKnown_ =
        IdentityOf(in, identity_) && identity_.regular && (atStart || std::ftell(in) == 0);
    length_ = identity_.length;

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

    // All 15 other fields are read, whatever the earlier ones gave; read wide, a header
    // shorter than 40 bytes has its own layout after biSize.
    bool all = typeRead;
    bool sizeRead = false;
    ReadHeaderFields(forms, all, sizeRead);
    if (!all) {
        // A stream that opens but cannot be read (a folder, for one) is no short file.
        if (std::ferror(in) != 0) {
            systemError_ = errno != 0 ? errno : EIO;
            return LoadOutcome::CannotOpen;
        }
        // A short file with an old, short header is refused for its header, not its length.
        return sizeRead && info_.biSize < InfoHeaderSize &&
                       (!wide || !IsWideHeaderSize(info_.biSize))
                   ? LoadOutcome::UnsupportedHeader
                   : LoadOutcome::HeaderTruncated;
    }
    headersRead_ = true;
    height_ = info_.biHeight;

    strictVerdict_ = Judge(info_);
    // What the module reads, the wide reader reads as the module does.
    const LoadOutcome verdict =
        wide && strictVerdict_ != LoadOutcome::Loaded ? JudgeWide(info_) : strictVerdict_;
    if (verdict != LoadOutcome::Loaded) return verdict;
    os2_ = info_.biSize == 12;
    if (info_.biHeight < 0) {
        topDown_ = true;
        height_ = -info_.biHeight;
    }

    const std::int32_t depth = Depth();
    if (IsIndexedDepth(depth)) {
        ReadColourTable();
    } else if ((depth == 16 || depth == 32) && (info_.biCompression == CompressionBitfields ||
                                                info_.biCompression == CompressionAlphaBitfields)) {
        ReadMasks();
        if (depth == 32 &&
            !(IsContiguousMask(fileMasks_.red) && IsContiguousMask(fileMasks_.green) &&
              IsContiguousMask(fileMasks_.blue) && IsContiguousMask(fileMasks_.alpha)))
            return LoadOutcome::UnsupportedMasks;
        if (depth == 32 && !IsPlainMasks32(fileMasks_))
            converter_ = std::make_unique<Masks32Converter>(fileMasks_);
        alphaDropped_ = depth == 16 && fileMasks_.alpha != 0;
    }
    if (!OffsetIsNegative()) SkipTo(file_.bfOffBits);
    rowsStart_ = position_;
    if (info_.biCompression == CompressionRle8 || info_.biCompression == CompressionRle4) {
        rle_ = std::make_unique<RleDecoder>(depth, static_cast<std::size_t>(height_),
                                            [this](std::uint8_t* destination, std::size_t count) {
                                                return ReadSome(destination, count);
                                            });
    }
    return LoadOutcome::Loaded;
}

void BmpRowReader::ReadHeaderFields(Forms forms, bool& all, bool& sizeRead) {
    std::FILE* in = stream_.get();
    const auto field = [this, in](auto& value) {
        position_ += sizeof value;
        return ReadField(in, value);
    };
    bool shortHeader = false;
    ForEachHeaderField(file_, info_, [&](const HeaderField& description, auto& member) {
        if (description.offset == 0 || shortHeader) return;  // the signature, read above
        const bool read = field(member);
        all = read && all;
        if (description.offset == FileHeaderSize) {  // biSize
            sizeRead = read;
            shortHeader = forms == Forms::Wide && read && info_.biSize < InfoHeaderSize &&
                          IsWideHeaderSize(info_.biSize);
        }
    });
    if (!shortHeader) return;
    if (info_.biSize == 12) {
        // OS/2 1.x: 16-bit width and height.
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        all = field(width) && all;
        all = field(height) && all;
        all = field(info_.biPlanes) && all;
        all = field(info_.biBitCount) && all;
        info_.biWidth = width;
        info_.biHeight = height;
        return;
    }
    // OS/2 2.x: the 40-byte layout, cut short after 16 bytes or more; the fields it
    // lacks keep their defaults.
    all = field(info_.biWidth) && all;
    all = field(info_.biHeight) && all;
    all = field(info_.biPlanes) && all;
    all = field(info_.biBitCount) && all;
    std::uint32_t* const rest[] = {&info_.biCompression, &info_.biSizeImage};
    std::uint32_t end = 16;
    for (std::uint32_t* value : rest) {
        if (end + 4 > info_.biSize) break;
        all = field(*value) && all;
        end += 4;
    }
    std::int32_t* const resolution[] = {&info_.biXPelsPerMeter, &info_.biYPelsPerMeter};
    for (std::int32_t* value : resolution) {
        if (end + 4 > info_.biSize) break;
        all = field(*value) && all;
        end += 4;
    }
    std::uint32_t* const colours[] = {&info_.biClrUsed, &info_.biClrImportant};
    for (std::uint32_t* value : colours) {
        if (end + 4 > info_.biSize) break;
        all = field(*value) && all;
        end += 4;
    }
}

void BmpRowReader::ReadColourTable() {
    std::FILE* in = stream_.get();
    const std::int32_t depth = Depth();
    const std::vector<PixelBGRA> standard = StandardPalette(depth);
    palette_.resize(std::size_t{1} << depth);
    // The colour table follows the info header, whatever its size, and runs up to
    // the pixel rows; entries past what the depth can index are skipped. A file that
    // only the wide reader takes may say that its table is shorter (biClrUsed).
    const std::size_t entrySize = os2_ ? 3 : ColourTableEntrySize;
    const std::uint64_t tableStart = std::uint64_t{FileHeaderSize} + info_.biSize;
    const std::uint64_t tableBytes =
        !OffsetIsNegative() && file_.bfOffBits > tableStart ? file_.bfOffBits - tableStart : 0;
    std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(tableBytes / entrySize, palette_.size()));
    if (strictVerdict_ != LoadOutcome::Loaded && info_.biClrUsed > 0)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, info_.biClrUsed));
    if (count > 0) SkipTo(tableStart);
    for (std::size_t index = 0; index < palette_.size(); ++index) {
        palette_[index] = index < count ? standard[index] : BlankPixel;
    }
    for (std::size_t index = 0; index < count; ++index) {
        // An entry the file does not hold keeps its standard colour.
        std::array<std::uint8_t, ColourTableEntrySize> entry{};
        position_ += entrySize;
        if (ReadExactly(entry.data(), 1, static_cast<std::int32_t>(entrySize), in))
            palette_[index] = PixelBGRA{entry[0], entry[1], entry[2], entry[3]};
    }
}

void BmpRowReader::ReadMasks() {
    std::FILE* in = stream_.get();
    const auto field = [this, in](auto& value) {
        position_ += sizeof value;
        return ReadField(in, value);
    };
    // Three 32-bit masks right after the first 40 header bytes, inside a larger header
    // too; at 16 bits only their low halves count. A mask that cannot be read keeps its
    // default.
    std::uint16_t high[3] = {};
    field(masks_.red);
    field(high[0]);
    field(masks_.green);
    field(high[1]);
    field(masks_.blue);
    field(high[2]);
    const auto whole = [](std::uint16_t low, std::uint16_t upper) {
        return std::uint32_t{low} | (std::uint32_t{upper} << 16);
    };
    fileMasks_.red = whole(masks_.red, high[0]);
    fileMasks_.green = whole(masks_.green, high[1]);
    fileMasks_.blue = whole(masks_.blue, high[2]);
    // A fourth for alpha in BI_ALPHABITFIELDS and in headers of 56 bytes and more, in a
    // file that only the wide reader takes: one the module reads is read as it reads it,
    // its rows starting right after the three masks where bfOffBits lies before.
    if (strictVerdict_ != LoadOutcome::Loaded &&
        (info_.biCompression == CompressionAlphaBitfields || info_.biSize >= 56))
        field(fileMasks_.alpha);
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
    // which takes the input's length. 16-bit rows are complete by definition, and so
    // are decoded RLE rows. A top-down picture streams only where rows can be read by
    // position.
    plan.streams = plan.wholeRows || plan.lengthKnown || Depth() == 16 || rle_ != nullptr;
    if (topDown_ && !plan.lengthKnown) plan.streams = false;
    plan.asStored = !topDown_ && rle_ == nullptr && converter_ == nullptr;
    return plan;
}

BmpRowReader::RowsResult BmpRowReader::ReadRows(const RowPlan& plan,
                                                const std::function<void(RowPiece&)>& consumer,
                                                const RowPlace& place) {
    try {
        buffer_.resize(plan.wholeRows ? plan.rowsPerRead * static_cast<std::size_t>(RowSize())
                                      : plan.pieceBytes);
    } catch (const std::bad_alloc&) {
        return RowsResult::OutOfMemory;
    }
    rowsHeld_ = 0;
    if (rle_) {
        if (plan.wholeRows) {
            DecodeWholeRows(plan.rowsPerRead, place, consumer);
        } else {
            DecodeRowPieces(plan, consumer);
        }
        rowsHeld_ = rle_->CutShort() ? rle_->RowsReached() : static_cast<std::size_t>(Height());
        return RowsResult::Done;
    }
    if (topDown_) {
        // From a pipe, the whole picture first, as it arrives: its bottom row comes last.
        if (!plan.lengthKnown) {
            const std::uint64_t total = RowSize() * static_cast<std::uint64_t>(Height());
            try {
                constexpr std::size_t kChunk = std::size_t{1} << 20;
                while (rows_.size() < total) {
                    const std::size_t before = rows_.size();
                    const auto chunk =
                        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - before));
                    rows_.resize(before + chunk);
                    const std::size_t got = ReadSome(rows_.data() + before, chunk);
                    rows_.resize(before + got);
                    if (got < chunk) break;
                }
            } catch (const std::bad_alloc&) {
                return RowsResult::OutOfMemory;
            }
        }
        if (plan.wholeRows) {
            ReadWholeRowsTopDown(plan, plan.rowsPerRead, place, consumer);
        } else {
            ReadRowPiecesTopDown(plan, consumer);
        }
        return RowsResult::Done;
    }
    if (plan.wholeRows) {
        ReadWholeRows(plan.rowsPerRead, place, consumer);
    } else {
        ReadRowPieces(plan, consumer);
    }
    return RowsResult::Done;
}

std::size_t BmpRowReader::ReadRowsAt(const RowPlan& plan, std::uint64_t offset,
                                     std::uint8_t* destination, std::size_t count) {
    if (!plan.lengthKnown) {
        if (offset >= rows_.size()) return 0;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, rows_.size() - offset));
        std::memcpy(destination, rows_.data() + offset, n);
        return n;
    }
    const std::uint64_t start = rowsStart_ + offset;
    if (start >= plan.length) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, plan.length - start));
    return ReadAt(stream_.get(), start, destination, n) ? n : 0;
}

void BmpRowReader::ReadWholeRowsTopDown(const RowPlan& plan, std::size_t rowsPerRead,
                                        const RowPlace& place,
                                        const std::function<void(RowPiece&)>& consumer) {
    const auto rowSize = static_cast<std::size_t>(RowSize());
    const auto height = static_cast<std::size_t>(Height());
    const auto width = static_cast<std::size_t>(Width());
    const auto pixelBytes = static_cast<std::size_t>(PixelBytes(width, Depth()));
    for (std::size_t done = 0; done < height;) {
        const std::size_t rows = std::min(rowsPerRead, height - done);
        // Stored rows done to done + rows - 1 are the file's rows from fileFirst on, the
        // other way round.
        const std::size_t fileFirst = height - done - rows;
        std::uint8_t* bytes = RunBytes(place, rows);
        const std::size_t got =
            ReadRowsAt(plan, std::uint64_t{fileFirst} * rowSize, bytes, rows * rowSize);
        const std::size_t whole = got / rowSize;
        for (std::size_t t = 0; t < rows / 2; ++t) {
            std::swap_ranges(bytes + t * rowSize, bytes + (t + 1) * rowSize,
                             bytes + (rows - 1 - t) * rowSize);
        }
        // The file's rows that arrived are the block's upper ones.
        const std::size_t missing = rows - whole;
        for (std::size_t t = 0; t < rows; ++t) {
            std::uint8_t* row = bytes + t * rowSize;
            std::memset(row + pixelBytes, 0, rowSize - pixelBytes);
            if (t >= missing) Convert(row, width);
        }
        const auto handOut = [&](std::size_t first, std::size_t count, bool present) {
            if (count == 0) return;
            RowPiece piece;
            piece.storedRow = done + first;
            piece.rows = count;
            piece.stride = rowSize;
            piece.pixels = width;
            piece.bytes = bytes + first * rowSize;
            piece.present = present;
            piece.rowEnd = true;
            consumer(piece);
        };
        handOut(0, missing, false);
        handOut(missing, whole, true);
        rowsHeld_ += whole;
        done += rows;
    }
}

void BmpRowReader::ReadRowPiecesTopDown(const RowPlan& plan,
                                        const std::function<void(RowPiece&)>& consumer) {
    const std::size_t pieceBytes = plan.pieceBytes;
    const std::int32_t depth = Depth();
    const std::uint64_t rowSize = RowSize();
    const std::uint64_t pixelBytes = PixelBytes(static_cast<std::uint64_t>(Width()), depth);
    const auto height = static_cast<std::size_t>(Height());
    const std::uint64_t held = !plan.lengthKnown          ? rows_.size()
                               : plan.length > rowsStart_ ? plan.length - rowsStart_
                                                          : 0;
    for (std::size_t k = 0; k < height; ++k) {
        const std::uint64_t rowStart = (height - 1 - k) * rowSize;
        const bool missing = rowStart + rowSize > held;
        for (std::uint64_t begin = 0; begin < pixelBytes; begin += pieceBytes) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, rowSize - begin));
            if (!missing) {
                const std::size_t got = ReadRowsAt(plan, rowStart + begin, buffer_.data(), count);
                // Only a file that shrank while being read comes up short here.
                if (got < count) std::memset(buffer_.data() + got, 0, count - got);
            }
            const std::uint64_t end = std::min<std::uint64_t>(begin + count, pixelBytes);
            RowPiece piece = PieceOfRow(k, begin, end, pixelBytes, depth, Width());
            piece.bytes = buffer_.data();
            piece.present = !missing;
            if (piece.present) Convert(piece.bytes, piece.pixels);
            if (piece.rowEnd && !missing) ++rowsHeld_;
            consumer(piece);
        }
    }
}

std::uint8_t BmpRowReader::FillIndex() const {
    // White with alpha 0 where the table has it (an entry past a short table has), so
    // that an unreached pixel loads exactly as a missing one; else the nearest colour
    // to it, which is what saving that white would store.
    for (std::size_t index = 0; index < palette_.size(); ++index) {
        if (palette_[index] == BlankPixel) return static_cast<std::uint8_t>(index);
    }
    return PaletteSearch{palette_.data(), palette_.size()}.Nearest(BlankPixel);
}

void BmpRowReader::DecodeWholeRows(std::size_t rowsPerRead, const RowPlace& place,
                                   const std::function<void(RowPiece&)>& consumer) {
    const auto rowSize = static_cast<std::size_t>(RowSize());
    const auto height = static_cast<std::size_t>(Height());
    const auto width = static_cast<std::size_t>(Width());
    const auto pixelBytes = static_cast<std::size_t>(PixelBytes(width, Depth()));
    const std::uint8_t fill = FillIndex();
    const bool fillIsBlank = palette_[fill] == BlankPixel;
    for (std::size_t done = 0; done < height;) {
        const std::size_t rows = std::min(rowsPerRead, height - done);
        RowPiece piece;
        piece.storedRow = done;
        piece.rows = rows;
        piece.stride = rowSize;
        piece.pixels = width;
        piece.bytes = RunBytes(place, rows);
        piece.rowEnd = true;
        // Once the stream is over, the rest are as rows a file lacks, where the fill
        // loads as they do.
        piece.present = !(fillIsBlank && rle_->Ended());
        for (std::size_t t = 0; piece.present && t < rows; ++t) {
            std::uint8_t* row = piece.bytes + t * rowSize;
            rle_->Decode(done + t, 0, width, fill, row);
            std::memset(row + pixelBytes, 0, rowSize - pixelBytes);
        }
        consumer(piece);
        done += rows;
    }
}

void BmpRowReader::DecodeRowPieces(const RowPlan& plan,
                                   const std::function<void(RowPiece&)>& consumer) {
    const std::int32_t depth = Depth();
    const std::uint64_t pixelBytes = PixelBytes(static_cast<std::uint64_t>(Width()), depth);
    const auto height = static_cast<std::size_t>(Height());
    const std::uint8_t fill = FillIndex();
    const bool fillIsBlank = palette_[fill] == BlankPixel;
    for (std::size_t k = 0; k < height; ++k) {
        for (std::uint64_t begin = 0; begin < pixelBytes; begin += plan.pieceBytes) {
            const std::uint64_t end = std::min<std::uint64_t>(begin + plan.pieceBytes, pixelBytes);
            RowPiece piece = PieceOfRow(k, begin, end, pixelBytes, depth, Width());
            piece.bytes = buffer_.data();
            piece.present = !(fillIsBlank && rle_->Ended());
            if (piece.present) rle_->Decode(k, piece.firstPixel, piece.pixels, fill, piece.bytes);
            consumer(piece);
        }
    }
}

void BmpRowReader::ReadWholeRows(std::size_t rowsPerRead, const RowPlace& place,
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
        std::uint8_t* bytes = RunBytes(place, rows);
        const std::size_t got = ended ? 0 : ReadSome(bytes, wanted);
        ended = ended || got < wanted;
        // The rows that arrived whole, then (1 to 32 bits) the rest, missing.
        const std::size_t whole = got / rowSize;
        if (pixelBytes < rowSize) {
            for (std::size_t t = 0; t < rows; ++t)
                std::memset(bytes + t * rowSize + pixelBytes, 0, rowSize - pixelBytes);
        }
        if (is16) {
            if (whole > 0)
                last = LoadLittleEndian16(bytes + (whole - 1) * rowSize + 2 * (width - 1));
            for (std::size_t t = whole; t < rows; ++t) {
                const std::size_t start = t * rowSize;
                const std::size_t inRow = got > start ? std::min(got - start, rowSize) : 0;
                RepeatLastValue(bytes + start, width, std::min(inRow / 2, width), last);
            }
        }
        const auto handOut = [&](std::size_t first, std::size_t count, bool present) {
            if (count == 0) return;
            RowPiece piece;
            piece.storedRow = done + first;
            piece.rows = count;
            piece.stride = rowSize;
            piece.pixels = width;
            piece.bytes = bytes + first * rowSize;
            piece.present = present;
            piece.rowEnd = true;
            consumer(piece);
        };
        for (std::size_t t = 0; t < whole; ++t)
            Convert(bytes + t * rowSize, width);
        rowsHeld_ += whole;
        const std::size_t present = is16 ? rows : whole;
        handOut(0, present, true);
        handOut(present, rows - present, false);
        done += rows;
    }
}

bool BmpRowReader::ReadWholeRow(std::uint8_t* destination) {
    const auto rowSize = static_cast<std::size_t>(RowSize());
    if (ReadSome(destination, rowSize) != rowSize) return false;
    Convert(destination, static_cast<std::size_t>(Width()));
    ++rowsHeld_;
    return true;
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
            RowPiece piece = PieceOfRow(k, begin, end, pixelBytes, depth, Width());
            piece.bytes = buffer_.data();
            piece.present = is16 || !missing;
            if (is16)
                RepeatLastValue(piece.bytes, piece.pixels, std::min(got / 2, piece.pixels), last);
            if (piece.present) Convert(piece.bytes, piece.pixels);
            if (piece.rowEnd && !ended && !missing) ++rowsHeld_;
            consumer(piece);
        }
    }
}

}  // namespace vantrel
