#include "corner_job/corner_job.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bmp/load_save.h"
#include "bmp/pixel_codec.h"
#include "bmp/row_reader.h"
#include "bmp/row_writer.h"
#include "files/file_stream.h"
#include "vantrel/mask_corners.h"

namespace vantrel {

namespace {

constexpr PixelBGRA kBlack{0, 0, 0, 0};

// Rows at least this long have their tails (unused bits and padding) checked one read
// each on the copying route; for shorter rows a read per row costs more than passing
// the rows through.
constexpr std::uint64_t kShortestCheckedRow = 4096;

// The rows that the copying route reads itself are read up to this many bytes at a time.
constexpr std::size_t kRowsReadTogetherBytes = std::size_t{256} << 10;

// A block of a file system that shares blocks between files: a write into it gives the
// output a block of its own.
constexpr std::size_t kSharedBlockBytes = 4096;

// Turns the reader's stored rows into the bytes that Load, MaskCorners and Save would
// write for them, in place: the codec's map of this file's stored rows, then the corner
// pixels of the row painted in their stored form.
class CornerPainter {
  public:
    CornerPainter(const BmpRowReader& reader, const CornerShape& shape)
        : height_(static_cast<std::size_t>(reader.Height())),
          shape_(shape),
          map_(reader.Depth(), reader.Palette(), reader.Masks()),
          black_(map_.Stored(kBlack)) {}

    void operator()(RowPiece& piece) {
        for (std::size_t t = 0; t < piece.rows; ++t) {
            std::uint8_t* bytes = piece.bytes + t * piece.stride;
            if (piece.present) {
                map_.Rewrite(bytes, piece.pixels);
            } else {
                map_.FillBlank(bytes, piece.pixels);
            }
            Paint(piece.storedRow + t, piece.firstPixel, piece.pixels, bytes);
        }
    }

    // Whether the rows outside the corners go out as stored (their tails aside).
    bool KeepsRows() const { return map_.Identity(); }

  private:
    void Paint(std::size_t storedRow, std::size_t begin, std::size_t pixels, std::uint8_t* bytes) {
        const auto y = static_cast<std::int32_t>(height_ - 1 - storedRow);
        // Spans run from the bottom row up, as the rows arrive.
        while (next_ < shape_.count && shape_.spans[next_].y > y)
            ++next_;
        const std::size_t end = begin + pixels;
        for (std::size_t i = next_; i < shape_.count && shape_.spans[i].y == y; ++i) {
            const auto first = static_cast<std::size_t>(shape_.spans[i].first);
            const auto last = static_cast<std::size_t>(shape_.spans[i].last) + 1;
            if (last <= begin || first >= end) continue;
            map_.Paint(bytes, std::max(first, begin) - begin, std::min(last, end) - begin, black_);
        }
    }

    std::size_t height_;
    const CornerShape& shape_;
    std::size_t next_ = 0;
    StoredRowMap map_;
    StoredColour black_;
};

// Where the copied route would share the input's rows with the output: the picture's
// stored layout, the rows the file holds, its corner rows, and the range between them.
struct CopyPlan {
    bool fits = false;  // the route applies
    StoredLayout layout;
    std::uint64_t pixelBytes = 0;
    std::uint8_t unusedBits = 0;
    bool tails = false;                   // rows have unused bits or padding, which must be zero
    std::size_t present = 0;              // rows the file holds
    std::vector<std::size_t> cornerRows;  // stored rows with corner pixels, from the bottom
    std::uint64_t sharedFrom = 0;
    std::uint64_t sharedTo = 0;
};

// Whether the picture's stored rows are those that Load and Save give back, where they
// stand in the output as in the input (a plain header, a full table), in a regular file of
// known length: then the rows between the bottom and the top corners can be the input's.
CopyPlan PlanCopy(const BmpRowReader& reader, const RowPlan& plan, const CornerPainter& paint,
                  const BmpDescription& picture, const CornerShape& shape) {
    CopyPlan copy;
    copy.layout = LayoutOf(picture.width, picture.height, picture.depth);
    const StoredLayout& layout = copy.layout;
    const auto width = static_cast<std::uint64_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    copy.pixelBytes = PixelBytes(width, picture.depth);
    copy.unusedBits = UnusedBitsOfLastByte(width, picture.depth);
    // Bits past the last pixel or padding bytes, which the writer leaves 0.
    copy.tails = copy.unusedBits != 0 || copy.pixelBytes < layout.rowSize;
    // 16-bit rows the file lacks are not white but repeat the last value: this route
    // does not know them (and their map is never the identity).
    if (!paint.KeepsRows() || !plan.asStored || picture.depth == 16 || !plan.lengthKnown ||
        !plan.wholeRows || reader.FileHeader().bfOffBits != layout.rowsOffset ||
        (copy.tails && layout.rowSize < kShortestCheckedRow))
        return copy;
    copy.present = plan.length <= layout.rowsOffset
                       ? 0
                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                             height, (plan.length - layout.rowsOffset) / layout.rowSize));
    for (std::size_t i = 0; i < shape.count; ++i)
        copy.cornerRows.push_back(height - 1 - static_cast<std::size_t>(shape.spans[i].y));
    std::sort(copy.cornerRows.begin(), copy.cornerRows.end());
    const auto isCorner = [&](std::size_t storedRow) {
        return std::binary_search(copy.cornerRows.begin(), copy.cornerRows.end(), storedRow);
    };
    // The rows the output shares with the input: those between the corners that the file
    // holds. Writing into shared blocks costs the file system a copy of each, so the
    // corner rows are left out of the range altogether.
    std::size_t firstShared = 0;
    while (firstShared < copy.present && isCorner(firstShared))
        ++firstShared;
    std::size_t endShared = copy.present;
    while (endShared > firstShared && isCorner(endShared - 1))
        --endShared;
    if (endShared <= firstShared) return copy;  // nothing worth sharing
    copy.sharedFrom = layout.rowsOffset + firstShared * layout.rowSize;
    copy.sharedTo = layout.rowsOffset + endShared * layout.rowSize;
    copy.fits = true;
    return copy;
}

// How the copied rows went.
enum class CopyResult {
    Done,         // written (or the writer failed, and says why)
    Refused,      // the file system can neither share nor copy: nothing written, rows stream
    InputFailed,  // the input could not be read or holds fewer bytes than it did
};

// The rows of a picture that PlanCopy fits: the rows between the bottom and the top
// corners are the input's, shared with it where the file system can (else the file up to
// the top corners is copied inside the kernel, and the bottom corner rows are written
// over), and the job writes only the rest: the headers, the corner rows, the rows the
// file lacks (white) and rows in between whose unused bits or padding are not zero.
// readError hears errno of a failed read (ENODATA: the input shrank).
CopyResult CopiedRows(BmpRowReader& reader, CopyPlan& copy, CornerPainter& paint, BmpRowWriter& out,
                      const BmpDescription& picture, int& readError) {
    const StoredLayout& layout = copy.layout;
    const auto width = static_cast<std::uint64_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    const std::uint64_t pixelBytes = copy.pixelBytes;
    const std::uint8_t unusedBits = copy.unusedBits;
    const bool tails = copy.tails;
    const std::size_t present = copy.present;
    const auto rowSize = static_cast<std::size_t>(layout.rowSize);
    const auto rowStart = [&](std::size_t storedRow) {
        return layout.rowsOffset + storedRow * layout.rowSize;
    };
    const auto isCorner = [&](std::size_t storedRow) {
        return std::binary_search(copy.cornerRows.begin(), copy.cornerRows.end(), storedRow);
    };
    std::uint64_t& sharedFrom = copy.sharedFrom;
    std::uint64_t& sharedTo = copy.sharedTo;
    if (!out.StartAsCopyOf(reader.Stream(), layout.fileSize, sharedFrom, sharedTo)) {
        if (errno == ENOTSUP) return CopyResult::Refused;
        if (errno == ENODATA) {
            readError = ENODATA;
            return CopyResult::InputFailed;
        }
        out.Fail(errno);
        return CopyResult::Done;
    }
    out.Headers(picture);

    std::vector<std::uint8_t> row(rowSize);
    std::vector<std::uint8_t> stored(rowSize);
    // The rows the job reads itself lie together (the corner rows, at the bottom and at the
    // top): they are read several at a time, not with a call each.
    const std::size_t rowsARead = std::max<std::size_t>(1, kRowsReadTogetherBytes / rowSize);
    std::vector<std::uint8_t> readRows;
    std::size_t firstRead = 0;
    std::size_t rowsRead = 0;
    const auto outsideShared = [&](std::size_t storedRow) {
        return rowStart(storedRow) < sharedFrom || rowStart(storedRow) + rowSize > sharedTo;
    };
    const auto readRow = [&](std::size_t storedRow) {
        if (storedRow < firstRead || storedRow >= firstRead + rowsRead) {
            std::size_t count = 1;
            while (count < rowsARead && storedRow + count < present &&
                   (outsideShared(storedRow + count) || isCorner(storedRow + count)))
                ++count;
            readRows.resize(count * rowSize);
            rowsRead = 0;
            if (!ReadAt(reader.Stream(), rowStart(storedRow), readRows.data(), readRows.size()))
                return false;
            firstRead = storedRow;
            rowsRead = count;
        }
        const auto at = static_cast<std::ptrdiff_t>((storedRow - firstRead) * rowSize);
        std::copy(readRows.begin() + at,
                  readRows.begin() + at + static_cast<std::ptrdiff_t>(rowSize), stored.begin());
        return true;
    };
    // The row as Load, MaskCorners and Save leave it, in row; the input's in stored.
    const auto paintRow = [&](std::size_t storedRow, bool isPresent) {
        if (isPresent && !readRow(storedRow)) {
            readError = errno != 0 ? errno : EIO;
            return false;
        }
        if (isPresent) row = stored;
        RowPiece piece;
        piece.storedRow = storedRow;
        piece.stride = rowSize;
        piece.pixels = static_cast<std::size_t>(width);
        piece.bytes = row.data();
        piece.present = isPresent;
        piece.rowEnd = true;
        paint(piece);
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(pixelBytes), row.end(), 0);
        return true;
    };
    // For the part of a row from lo to hi - 1 that is shared with the input: only the runs
    // of bytes that differ, so that the output keeps sharing the rest of the row's blocks;
    // runs less than a block apart go in one write.
    const auto writeChanges = [&](std::size_t storedRow, std::size_t lo, std::size_t hi) {
        for (std::size_t at = lo; at < hi;) {
            while (at < hi && row[at] == stored[at])
                ++at;
            if (at == hi) break;
            std::size_t end = at + 1;
            for (std::size_t gap = 0; end + gap < hi && gap < kSharedBlockBytes;) {
                if (row[end + gap] != stored[end + gap]) {
                    end += gap + 1;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            out.RowAt(storedRow, row.data(), at, end);
            at = end;
        }
    };
    // Where a row's tail starts: its last pixel byte when that has unused bits.
    const std::uint64_t tailStart = unusedBits != 0 ? pixelBytes - 1 : pixelBytes;
    const auto tailIsClean = [&](std::size_t storedRow) {
        std::array<std::uint8_t, 8> tail{};
        const auto count = static_cast<std::size_t>(layout.rowSize - tailStart);
        if (!ReadAt(reader.Stream(), rowStart(storedRow) + tailStart, tail.data(), count))
            return false;  // read again whole by paintRow, which reports the failure
        std::size_t at = 0;
        if (tailStart < pixelBytes) {
            if ((tail[0] & unusedBits) != 0) return false;
            at = 1;
        }
        return std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(at),
                           tail.begin() + static_cast<std::ptrdiff_t>(count),
                           [](std::uint8_t b) { return b == 0; });
    };

    // A range copied rather than shared starts at the file's start (headers come first, so
    // a shared one never does): its rows keep no blocks in common with the input, and
    // those that change are written whole, several to a write.
    const bool copied = sharedFrom == 0;
    for (std::size_t k = 0; k < height && out.Ok() && readError == 0; ++k) {
        const std::uint64_t start = rowStart(k);
        const std::uint64_t end = start + layout.rowSize;
        if (start >= sharedFrom && end <= sharedTo) {
            if ((isCorner(k) || (tails && !tailIsClean(k))) && paintRow(k, true)) {
                if (copied)
                    out.RowAt(k, row.data(), 0, rowSize);
                else
                    writeChanges(k, 0, rowSize);
            }
            continue;
        }
        // Bytes outside the shared range are the job's to write, every one; a row that
        // reaches into it has its changes there written too.
        const bool isPresent = k < present;
        if (!paintRow(k, isPresent)) break;
        const auto sharedBegin =
            static_cast<std::size_t>(std::clamp(sharedFrom, start, end) - start);
        const auto sharedEnd = static_cast<std::size_t>(std::clamp(sharedTo, start, end) - start);
        if (sharedBegin > 0) out.RowAt(k, row.data(), 0, sharedBegin);
        if (isPresent) writeChanges(k, sharedBegin, sharedEnd);
        if (sharedEnd < rowSize) out.RowAt(k, row.data(), sharedEnd, rowSize);
    }
    return readError != 0 ? CopyResult::InputFailed : CopyResult::Done;
}

// Opens the job's output: the stream it borrows, or the file at path. A file that will
// wait in a batch takes along what its result will be (pending, which the job may still
// change until it closes the output: the route, after a refused copy).
bool OpenOutput(BmpRowWriter& out, const CornerJobOutput& output, const char* path,
                const std::shared_ptr<CornerJobResult>& pending) {
    if (output.stream != nullptr) {
        out.Borrow(output.stream, output.durability);
        return true;
    }
    OutputOptions options;
    options.durability = output.durability;
    if (output.batch != nullptr) {
        options.batch = output.batch;
        options.done = [pending, whenDone = output.whenDone](int error, bool placed) {
            CornerJobResult done = *pending;
            done.saved = error == 0;
            done.saveError = error;
            done.placed = placed;
            if (whenDone) whenDone(done);
        };
    }
    return out.Open(path, options);
}

// The writer's end: the file in place, waiting in a batch, or failed.
void CloseOutput(BmpRowWriter& out, CornerJobResult& result) {
    result.saved = out.Finish(result.saveError);
    result.waiting = out.Waiting();
    result.placed = out.Placed();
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
    result.rowsHeld = reader.RowsHeld();
    result.compressedInput = reader.Compressed();
    result.alphaDropped = reader.AlphaDropped();
    result.width = image.Width();
    result.height = image.Height();
    result.bitDepth = image.BitDepth();

    MaskCorners(image);
    BmpRowWriter out;
    if (!OpenOutput(out, output, outputPath, std::make_shared<CornerJobResult>(result))) {
        result.saveError = errno != 0 ? errno : EIO;
        return result;
    }
    WriteImage(image, out);
    CloseOutput(out, result);
    return result;
}

// What an output is, as far as the route cares: known before it opens.
enum class OutputKind {
    Borrowed,   // a stream the caller keeps (standard output)
    Straight,   // a device, a FIFO, a terminal or a socket, written straight in
    Temporary,  // a regular file or a new one, written into a temporary beside it
};

// The job's route, decided once, before the output opens: from the reader's plan, the
// input as its descriptor shows it, the output's kind and whether the rows could be
// copied. Rows too long for one piece must be known complete before they go out, which
// needs the input's length; without it (a pipe, say) the image takes them whole. An
// output written straight into the input must wait for the whole input. Only a regular
// input and a temporary output can share rows. The one later change: a file system that
// refuses to share or copy at the output's start turns Copied into Streamed.
CornerRoute ChooseRoute(const RowPlan& plan, const FileIdentity& input, OutputKind output,
                        bool outputIsInput, bool copyFits) {
    if (!plan.streams) return CornerRoute::ThroughImage;
    if (output == OutputKind::Straight && outputIsInput) return CornerRoute::ThroughImage;
    if (output == OutputKind::Temporary && input.regular && copyFits) return CornerRoute::Copied;
    return CornerRoute::Streamed;
}

// The rows from the reader through the painter into the writer, as they come, by a plan
// whose pieces are final; or, on the copied route, only the rows that differ.
CornerJobResult RowsJob(BmpRowReader& reader, const RowPlan& plan, CornerRoute route,
                        CopyPlan& copy, CornerPainter& paint, const BmpDescription& picture,
                        const CornerJobOutput& output, const char* outputPath) {
    CornerJobResult result;
    result.loadOutcome = LoadOutcome::Loaded;
    result.infoHeader = reader.InfoHeader();
    result.width = reader.Width();
    result.height = reader.Height();
    result.bitDepth = reader.Depth();
    result.route = route;
    result.compressedInput = reader.Compressed();
    result.alphaDropped = reader.AlphaDropped();
    const auto pending = std::make_shared<CornerJobResult>(result);
    // What is learnt only from the rows reaches a result that waits in a batch too.
    const auto rowsHeld = [&](std::size_t rows) { result.rowsHeld = pending->rowsHeld = rows; };
    BmpRowWriter out;
    if (!OpenOutput(out, output, outputPath, pending)) {
        result.saveError = errno != 0 ? errno : EIO;
        return result;
    }
    if (route == CornerRoute::Copied) {
        int readError = 0;
        switch (CopiedRows(reader, copy, paint, out, picture, readError)) {
            case CopyResult::Done:
                reader.Close();
                rowsHeld(copy.present);
                CloseOutput(out, result);
                return result;
            case CopyResult::InputFailed:
                // The input's fault, not the output's: nothing is written.
                out.Abandon();
                result.inputFailed = true;
                result.readError = readError;
                return result;
            case CopyResult::Refused:
                result.route = pending->route = CornerRoute::Streamed;
                break;
        }
    }
    out.Headers(picture);
    // Where the output is mapped, whole rows are read straight into their place in it and
    // painted there: no buffer between input and output, and no copy of the rows.
    BmpRowReader::RowPlace place;
    if (plan.wholeRows) place = [&out](std::size_t count) { return out.RowsInPlace(count); };
    const auto consume = [&](RowPiece& piece) {
        if (!out.Ok()) return;
        paint(piece);
        if (plan.wholeRows) {
            out.Rows(piece.bytes, piece.stride, piece.rows);
            return;
        }
        out.Bytes(piece.bytes, static_cast<std::size_t>(PixelBytes(piece.pixels, reader.Depth())));
        if (piece.rowEnd) out.EndRow();
    };
    const auto rows = reader.ReadRows(plan, consume, place);
    reader.Close();
    rowsHeld(reader.RowsHeld());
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
                                         const std::function<const char*()>& outputPath,
                                         Forms forms) {
    BmpRowReader reader;
    errno = 0;
    const LoadOutcome verdict = reader.Open(inputPath, forms);
    CornerJobOutput output;
    output.path = outputPath;
    if (verdict != LoadOutcome::Loaded) return ThroughImage(reader, verdict, output, nullptr);
    return ThroughImage(reader, verdict, output, outputPath ? outputPath() : nullptr);
}

CornerJobResult RunCornerJob(CornerJobInput input, const CornerJobOutput& output,
                             std::size_t pieceBytes) {
    CornerJobResult result;
    BmpRowReader reader;
    errno = 0;
    result.loadOutcome = input.stream ? reader.Open(std::move(input.stream), input.forms)
                                      : reader.Open(input.path, input.forms);
    result.infoHeader = reader.InfoHeader();
    if (result.loadOutcome != LoadOutcome::Loaded) {
        result.loadError = errno;
        return result;
    }
    const char* outputPath = output.stream == nullptr && output.path ? output.path() : nullptr;

    const FileIdentity& inputIdentity = reader.Identity();  // unknown: no route that needs it
    // One look at the output's path says both what it names and whether that is the input.
    FileIdentity outputIdentity;
    const bool outputFound =
        output.stream == nullptr && outputPath != nullptr && IdentityOf(outputPath, outputIdentity);
    OutputKind kind = OutputKind::Temporary;
    if (output.stream != nullptr)
        kind = OutputKind::Borrowed;
    else if (outputPath != nullptr &&
             WritesStraightIn(outputPath, outputFound ? &outputIdentity : nullptr))
        kind = OutputKind::Straight;
    const bool outputIsInput = kind != OutputKind::Borrowed && inputIdentity.file != 0 &&
                               outputFound && outputIdentity == inputIdentity;
    const RowPlan plan = reader.Plan(pieceBytes);
    const CornerShape shape = CornerShapeOf(reader.Width(), reader.Height());
    CornerPainter paint(reader, shape);
    const BmpDescription picture{reader.Width(),
                                 reader.Height(),
                                 reader.Depth(),
                                 reader.Palette(),
                                 reader.InfoHeader().biXPelsPerMeter,
                                 reader.InfoHeader().biYPelsPerMeter};
    CopyPlan copy;
    if (kind == OutputKind::Temporary && inputIdentity.regular)
        copy = PlanCopy(reader, plan, paint, picture, shape);
    const CornerRoute route = ChooseRoute(plan, inputIdentity, kind, outputIsInput, copy.fits);
    if (route == CornerRoute::ThroughImage)
        return ThroughImage(reader, result.loadOutcome, output, outputPath);
    return RowsJob(reader, plan, route, copy, paint, picture, output, outputPath);
}

CornerJobResult RunCornerJob(const char* inputPath, const std::function<const char*()>& outputPath,
                             std::size_t pieceBytes) {
    CornerJobInput input;
    input.path = inputPath;
    CornerJobOutput output;
    output.path = outputPath;
    return RunCornerJob(std::move(input), output, pieceBytes);
}

}  // namespace vantrel
