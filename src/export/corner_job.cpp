#include "export/corner_job.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bitmap/bmp_row_reader.h"
#include "bitmap/bmp_row_writer.h"
#include "bitmap/nearest_colour.h"
#include "bitmap/pixel_rows.h"
#include "vantrel/mask_corners.h"

namespace vantrel {

namespace {

constexpr PixelBGRA kWhiteTransparent{255, 255, 255, 0};
constexpr PixelBGRA kBlack{0, 0, 0, 0};

// Whether both paths name one existing file (through links, or by other spellings).
bool SameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    const auto path = [](const char* utf8) {
        return std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(utf8), std::strlen(utf8)));
    };
    std::error_code error;
    return std::filesystem::equivalent(path(first), path(second), error) && !error;
}

// Turns the reader's stored rows into the bytes that Load, MaskCorners and Save would
// write for them, in place. Where decoding and encoding a stored row gives back its own
// bytes (24 and 32 bits) the row stays as it is; otherwise each stored value maps onto
// its output value through a table made once per file: at 1, 4 and 8 bits stored index
// -> palette colour -> the writer's nearest index, over whole bytes (several pixels at
// once); at 16 bits value -> pixel under the file's masks -> 5-6-5. Then the corner pixels
// of the row are painted in their stored form.
class CornerPainter {
  public:
    CornerPainter(const BmpRowReader& reader, const CornerShape& shape)
        : depth_(reader.Depth()),
          width_(static_cast<std::size_t>(reader.Width())),
          height_(static_cast<std::size_t>(reader.Height())),
          shape_(shape) {
        if (IsIndexedDepth(depth_)) MakeIndexTables(reader.Palette());
        if (depth_ == 16) Make16BitTable(reader.Masks());
    }

    void operator()(RowPiece& piece) {
        const std::size_t bytes = static_cast<std::size_t>(PixelBytes(piece.pixels, depth_));
        if (!piece.present) {
            FillWhite(piece.bytes, piece.pixels, bytes);
        } else if (maskOnly_) {
            KeepBits(piece.bytes, bytes);
        } else if (depth_ == 16) {
            for (std::size_t at = 0; at < bytes; at += 2)
                StoreLittleEndian16(piece.bytes + at, map16_[LoadLittleEndian16(piece.bytes + at)]);
        } else if (IsIndexedDepth(depth_) && !identity_) {
            for (std::size_t at = 0; at < bytes; ++at)
                piece.bytes[at] = byteMap_[piece.bytes[at]];
        }
        // The writer leaves the bits past the row's last pixel 0.
        const auto usedBits = static_cast<unsigned>(
            (static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(depth_)) % 8);
        if (piece.rowEnd && usedBits != 0)
            piece.bytes[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> usedBits);
        Paint(piece);
    }

  private:
    // Where every value maps to itself with some bits cleared (5-6-5 masks lose the lowest
    // green bit), eight bytes at a time are ANDed instead of looked up one value each.
    void Make16BitTable(const Masks16& masks) {
        map16_.resize(std::size_t{1} << 16);
        for (std::size_t value = 0; value < map16_.size(); ++value)
            map16_[value] = Pack565(Decode16(masks, static_cast<std::uint16_t>(value)));
        const std::uint16_t keep = map16_.back();
        maskOnly_ = true;
        for (std::size_t value = 0; value < map16_.size() && maskOnly_; ++value)
            maskOnly_ = map16_[value] == (value & keep);
        for (std::size_t at = 0; at < keepBytes_.size(); at += 2)
            StoreLittleEndian16(keepBytes_.data() + at, keep);
    }

    void KeepBits(std::uint8_t* bytes, std::size_t count) const {
        std::uint64_t keep = 0;
        std::memcpy(&keep, keepBytes_.data(), sizeof keep);
        std::size_t at = 0;
        for (; at + 8 <= count; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + at, sizeof word);
            word &= keep;
            std::memcpy(bytes + at, &word, sizeof word);
        }
        for (; at < count; ++at)
            bytes[at] &= keepBytes_[at % 2];
    }

    void MakeIndexTables(const std::vector<PixelBGRA>& palette) {
        NearestColourLookup lookup(palette.data(), palette.size());
        const unsigned bits = static_cast<unsigned>(depth_);
        const unsigned mask = (1u << bits) - 1u;
        std::array<std::uint8_t, 256> index{};
        for (std::size_t i = 0; i < palette.size(); ++i)
            index[i] = lookup.Nearest(palette[i]);
        black_ = lookup.Nearest(kBlack);
        const std::uint8_t white = lookup.Nearest(kWhiteTransparent);
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned mapped = 0;
            for (unsigned shift = 0; shift < 8; shift += bits)
                mapped |= static_cast<unsigned>(index[(byte >> shift) & mask]) << shift;
            byteMap_[byte] = static_cast<std::uint8_t>(mapped);
            identity_ = identity_ && mapped == byte;
        }
        unsigned whiteByte = 0;
        for (unsigned shift = 0; shift < 8; shift += bits)
            whiteByte |= static_cast<unsigned>(white) << shift;
        whiteByte_ = static_cast<std::uint8_t>(whiteByte);
    }

    // A row the file does not hold loads as white with alpha 0.
    void FillWhite(std::uint8_t* bytes, std::size_t pixels, std::size_t count) const {
        switch (depth_) {
            case 24:
                std::memset(bytes, 0xFF, count);
                break;
            case 32:
                for (std::size_t x = 0; x < pixels; ++x, bytes += 4) {
                    bytes[0] = bytes[1] = bytes[2] = 0xFF;
                    bytes[3] = 0;
                }
                break;
            default:
                std::memset(bytes, whiteByte_, count);
                break;
        }
    }

    void Paint(const RowPiece& piece) {
        const auto y = static_cast<std::int32_t>(height_ - 1 - piece.storedRow);
        // Spans run from the bottom row up, as the rows arrive.
        while (next_ < shape_.count && shape_.spans[next_].y > y)
            ++next_;
        const std::size_t begin = piece.firstPixel;
        const std::size_t end = begin + piece.pixels;
        for (std::size_t i = next_; i < shape_.count && shape_.spans[i].y == y; ++i) {
            const auto first = static_cast<std::size_t>(shape_.spans[i].first);
            const auto last = static_cast<std::size_t>(shape_.spans[i].last) + 1;
            if (last <= begin || first >= end) continue;
            PaintRun(piece.bytes, std::max(first, begin) - begin, std::min(last, end) - begin);
        }
    }

    // Pixels from to to - 1 of a piece, counted from its first pixel.
    void PaintRun(std::uint8_t* bytes, std::size_t from, std::size_t to) const {
        switch (depth_) {
            case 1:
            case 4:
                for (std::size_t x = from; x < to; ++x) {
                    const std::size_t bit = x * static_cast<std::size_t>(depth_);
                    const unsigned shift = 8 - static_cast<unsigned>(depth_) - bit % 8;
                    const unsigned mask = ((1u << depth_) - 1u) << shift;
                    std::uint8_t& byte = bytes[bit / 8];
                    byte = static_cast<std::uint8_t>((byte & ~mask) | (unsigned{black_} << shift));
                }
                break;
            case 8:
                std::memset(bytes + from, black_, to - from);
                break;
            case 16:
                std::memset(bytes + 2 * from, 0, 2 * (to - from));  // 5-6-5 black
                break;
            case 24:
                std::memset(bytes + 3 * from, 0, 3 * (to - from));
                break;
            case 32:
                for (std::size_t x = from; x < to; ++x)
                    std::memset(bytes + 4 * x, 0, 3);  // alpha stays
                break;
            default:
                break;
        }
    }

    std::int32_t depth_;
    std::size_t width_;
    std::size_t height_;
    const CornerShape& shape_;
    std::size_t next_ = 0;
    std::array<std::uint8_t, 256> byteMap_{};
    std::uint8_t black_ = 0;
    std::uint8_t whiteByte_ = 0;
    std::vector<std::uint16_t> map16_;
    bool identity_ = true;   // every stored index is its own nearest: rows stay as stored
    bool maskOnly_ = false;  // 16 bits: map16_[v] is v with some bits cleared
    std::array<std::uint8_t, 8> keepBytes_{};  // those bits, as stored, four values
};

// Opens the job's output: the stream it borrows, or the file at path. A file that will
// wait in a batch takes along what its result will be, sizes included.
bool OpenOutput(BmpRowWriter& out, const CornerJobOutput& output, const char* path,
                const CornerJobResult& result) {
    if (output.stream != nullptr) {
        out.Borrow(output.stream, output.durability);
        return true;
    }
    OutputOptions options;
    options.durability = output.durability;
    if (output.batch != nullptr) {
        options.batch = output.batch;
        options.done = [result, whenDone = output.whenDone](int error) {
            CornerJobResult done = result;
            done.saved = error == 0;
            done.saveError = error;
            if (whenDone) whenDone(done);
        };
    }
    return out.Open(path, options);
}

// The writer's end: the file in place, waiting in a batch, or failed.
void CloseOutput(BmpRowWriter& out, CornerJobResult& result) {
    result.saved = out.Finish(result.saveError);
    result.waiting = out.Waiting();
}

// The rest of the job through the image, from a reader past its header stage: the whole
// input is read before the output is opened.
CornerJobResult ThroughImage(BmpRowReader& reader, LoadOutcome verdict,
                             const CornerJobOutput& output, const char* outputPath) {
    CornerJobResult result;
    BitmapImage image;
    result.loadOutcome = LoadFromReader(image, reader, verdict);
    if (result.loadOutcome != LoadOutcome::Loaded) {
        result.loadError = errno;
        return result;
    }
    reader.Close();  // before the output may replace the input
    result.width = image.Width();
    result.height = image.Height();
    result.bitDepth = image.BitDepth();

    MaskCorners(image);
    BmpRowWriter out;
    if (!OpenOutput(out, output, outputPath, result)) {
        result.saveError = errno != 0 ? errno : EIO;
        return result;
    }
    WriteImage(image, out);
    CloseOutput(out, result);
    return result;
}

// The rows from the reader through the painter into the writer, as they come.
CornerJobResult Streamed(BmpRowReader& reader, const CornerJobOutput& output,
                         const char* outputPath, std::size_t pieceBytes) {
    CornerJobResult result;
    result.loadOutcome = LoadOutcome::Loaded;
    result.width = reader.Width();
    result.height = reader.Height();
    result.bitDepth = reader.Depth();
    BmpRowWriter out;
    if (!OpenOutput(out, output, outputPath, result)) {
        result.saveError = errno != 0 ? errno : EIO;
        return result;
    }
    const CornerShape shape = CornerShapeOf(reader.Width(), reader.Height());
    CornerPainter paint(reader, shape);
    out.Headers(BmpPicture{reader.Width(), reader.Height(), reader.Depth(),
                           reader.Palette().empty() ? nullptr : reader.Palette().data(),
                           reader.InfoHeader().biXPelsPerMeter,
                           reader.InfoHeader().biYPelsPerMeter});
    const auto rowSize = static_cast<std::size_t>(PaddedRowSize(reader.Width(), reader.Depth()));
    const bool wholeRows = rowSize <= pieceBytes;
    // Whole rows go out a read at a time, their padding zeroed in place; a tall, narrow
    // picture would otherwise cost a write per row.
    const std::uint8_t* pending = nullptr;
    std::size_t pendingBytes = 0;
    const auto rows = reader.ReadRows(pieceBytes, [&](RowPiece& piece) {
        if (!out.Ok()) return;
        paint(piece);
        const auto bytes = static_cast<std::size_t>(PixelBytes(piece.pixels, reader.Depth()));
        if (!wholeRows) {
            out.Bytes(piece.bytes, bytes);
            if (piece.rowEnd) out.EndRow();
            return;
        }
        std::memset(piece.bytes + bytes, 0, rowSize - bytes);
        if (pending == nullptr) pending = piece.bytes;
        pendingBytes += rowSize;
        if (piece.lastOfRead) {
            out.Bytes(pending, pendingBytes);
            pending = nullptr;
            pendingBytes = 0;
        }
    });
    reader.Close();
    if (rows == BmpRowReader::RowsResult::OutOfMemory) {
        // Where Load could not get its memory either: the input counts as refused.
        CornerJobResult refused;
        refused.loadOutcome = LoadOutcome::OutOfMemory;
        return refused;
    }
    CloseOutput(out, result);
    return result;
}

}  // namespace

CornerJobResult RunCornerJobThroughImage(const char* inputPath,
                                         const std::function<const char*()>& outputPath) {
    BmpRowReader reader;
    errno = 0;
    const LoadOutcome verdict = reader.Open(inputPath);
    CornerJobOutput output;
    output.path = outputPath;
    if (verdict != LoadOutcome::Loaded) return ThroughImage(reader, verdict, output, nullptr);
    return ThroughImage(reader, verdict, output, outputPath ? outputPath() : nullptr);
}

CornerJobResult RunCornerJob(CornerJobInput input, CornerJobOutput output, std::size_t pieceBytes) {
    CornerJobResult result;
    BmpRowReader reader;
    errno = 0;
    result.loadOutcome =
        input.stream ? reader.Open(std::move(input.stream)) : reader.Open(input.path);
    result.infoHeader = reader.InfoHeader();
    if (result.loadOutcome != LoadOutcome::Loaded) {
        result.loadError = errno;
        return result;
    }
    const char* outputPath = output.stream == nullptr && output.path ? output.path() : nullptr;

    // The route, decided once. Rows too long for one piece must be known complete before
    // they go out, which needs the input's length; without it (a pipe, say) the image
    // takes them whole. An output that is the input is written while the input is still
    // read only through a temporary; one written straight in must wait for the whole
    // input.
    const bool sameFile = input.path != nullptr && outputPath != nullptr &&
                          WritesStraightIn(outputPath) && SameFile(input.path, outputPath);
    if (!reader.CanStream(pieceBytes) || sameFile)
        return ThroughImage(reader, result.loadOutcome, output, outputPath);

    return Streamed(reader, output, outputPath, pieceBytes);
}

CornerJobResult RunCornerJob(const char* inputPath, const std::function<const char*()>& outputPath,
                             std::size_t pieceBytes) {
    CornerJobInput input;
    input.path = inputPath;
    CornerJobOutput output;
    output.path = outputPath;
    return RunCornerJob(std::move(input), std::move(output), pieceBytes);
}

}  // namespace vantrel
