// The public row stream (vantrel/bmp_rows.h): the internal reader and writer behind a
// stable face. Pixels are decoded and encoded by the codec in runs of bounded size, so
// that neither side ever holds more than a buffer's worth of a picture.
#include "vantrel/bmp_rows.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "bmp/load_save.h"
#include "bmp/pixel_codec.h"
#include "bmp/row_reader.h"
#include "bmp/row_writer.h"
#include "files/file_stream.h"
#include "image/nearest_colour.h"

namespace vantrel {

namespace {

// Pixels decoded or encoded at a time: bufferBytes' worth, a multiple of 8 so that every
// run of them starts on a whole byte at every depth.
std::size_t ChunkPixels(std::size_t bufferBytes) {
    return std::max<std::size_t>(8, bufferBytes / sizeof(PixelBGRA) / 8 * 8);
}

}  // namespace

// One Impl lives for each Open. verdict gates the row calls, rowsRead lets the rows be read only
// once, and error keeps the reason for the last call that failed.
struct BmpReader::Impl {
    BmpRowReader reader;
    LoadOutcome verdict = LoadOutcome::CannotOpen;
    bool rowsRead = false;
    BmpDescription description;
    std::error_code error;  // of the last call that failed

    // Resets the description on every Open, so after a refusal Description() gives only default
    // fields. Width, height, depth, palette and resolution are copied only from a Loaded reader.
    LoadOutcome Opened(LoadOutcome outcome) {
        verdict = outcome;
        description = {};
        error = ReasonOf(outcome, reader);
        if (outcome == LoadOutcome::Loaded) {
            description.width = reader.Width();
            description.height = reader.Height();
            description.depth = reader.Depth();
            description.palette = reader.Palette();
            description.xPelsPerMeter = reader.InfoHeader().biXPelsPerMeter;
            description.yPelsPerMeter = reader.InfoHeader().biYPelsPerMeter;
        }
        return outcome;
    }

    // Whether the rows may be read now; says why not otherwise.
    bool RowsNext() {
        if (verdict != LoadOutcome::Loaded) {
            error = RowStreamError::NotOpen;
            return false;
        }
        // The rows can be read only once, because the reader never goes back in its input. A
        // second ReadStoredRows or ReadPixelRows gets WrongOrder.
        if (rowsRead) {
            error = RowStreamError::WrongOrder;
            return false;
        }
        return true;
    }

    LoadOutcome OutOfMemory() {
        error = LoadOutcome::OutOfMemory;
        return LoadOutcome::OutOfMemory;
    }

    LoadOutcome Rows(std::size_t bufferBytes, const std::function<void(RowPiece&)>& consumer) {
        if (!RowsNext()) return LoadOutcome::CannotOpen;
        // Set before the read starts, so a read that fails with OutOfMemory cannot be tried again
        // on the same Open.
        rowsRead = true;
        RowPlan plan = reader.Plan(bufferBytes);
        // A long row from an input of unknown length goes out whole once it has arrived:
        // no piece of it can be taken back.
        if (!plan.streams)
            plan = reader.Plan(
                static_cast<std::size_t>(PaddedRowSize(reader.Width(), reader.Depth())));
        // The plan comes from bufferBytes, or from one padded row where the first plan cannot
        // stream. Either way the consumer only ever sees pieces that are final.
        const auto result = reader.ReadRows(plan, consumer);
        // The input is closed once the rows are done, whether or not they were all read.
        reader.Close();
        return result == BmpRowReader::RowsResult::Done ? LoadOutcome::Loaded : OutOfMemory();
    }
};

BmpReader::BmpReader() : impl_(std::make_unique<Impl>()) {}
BmpReader::~BmpReader() = default;
BmpReader::BmpReader(BmpReader&&) noexcept = default;
BmpReader& BmpReader::operator=(BmpReader&&) noexcept = default;

LoadOutcome BmpReader::Open(const char* utf8Path, Forms forms) {
    // Each Open replaces the whole Impl, so the previous reader, its verdict, its rowsRead flag
    // and its error are dropped before the new file is tried.
    impl_ = std::make_unique<Impl>();
    return impl_->Opened(impl_->reader.Open(utf8Path, forms));
}

LoadOutcome BmpReader::Open(const std::filesystem::path& path, Forms forms) {
    return Open(Utf8PathOf(path).c_str(), forms);
}

LoadOutcome BmpReader::Open(std::FILE* stream, Forms forms) {
    impl_ = std::make_unique<Impl>();
    // The stream is wrapped in a FileHandle, so the reader takes ownership of it and closes it
    // when the reader is destroyed or reopened.
    return impl_->Opened(impl_->reader.Open(FileHandle(stream), forms));
}

const BmpDescription& BmpReader::Description() const {
    return impl_->description;
}

std::error_code BmpReader::Error() const {
    // A moved-from BmpReader has no Impl; it reports NotOpen instead of dereferencing null.
    return impl_ ? impl_->error : RowStreamError::NotOpen;
}

LoadOutcome BmpReader::ReadStoredRows(const std::function<void(StoredRows&)>& consume,
                                      std::size_t bufferBytes) {
    // Checked here as well as in Rows, so that a reader that is not open, or already read,
    // allocates no blank map.
    if (!impl_->RowsNext()) return LoadOutcome::CannotOpen;
    const std::int32_t depth = Depth();
    // Rows the file does not hold come as the stored form of white, which Load gives
    // them; 16-bit rows are never missing.
    std::unique_ptr<StoredRowMap> blank;
    try {
        // At 16 bits the reader itself fills the rows past the end of the data, so only the other
        // depths need the stored form of white.
        if (depth != 16)
            blank = std::make_unique<StoredRowMap>(depth, impl_->reader.Palette(),
                                                   impl_->reader.Masks());
    } catch (const std::bad_alloc&) {
        return impl_->OutOfMemory();
    }
    return impl_->Rows(bufferBytes, [&](RowPiece& piece) {
        const auto rowBytes = static_cast<std::size_t>(PixelBytes(piece.pixels, depth));
        StoredRows run;
        run.firstRow = static_cast<std::int32_t>(piece.storedRow);
        run.rows = static_cast<std::int32_t>(piece.rows);
        run.firstPixel = static_cast<std::int32_t>(piece.firstPixel);
        run.pixels = static_cast<std::int32_t>(piece.pixels);
        run.data = piece.bytes;
        // A single row gets its pixel bytes as stride. Several rows keep the stored stride,
        // padding included, because they lie that far apart in the reader's buffer.
        run.stride = piece.rows > 1 ? piece.stride : rowBytes;
        run.present = piece.present;
        run.rowEnd = piece.rowEnd;
        // What the reader leaves there is scratch.
        if (!piece.present && blank) {
            // Each row of a missing piece is overwritten one stride apart, so the consumer never
            // sees the scratch bytes the reader left there.
            for (std::size_t t = 0; t < piece.rows; ++t)
                blank->FillBlank(piece.bytes + t * piece.stride, piece.pixels);
        }
        consume(run);
    });
}

LoadOutcome BmpReader::ReadPixelRows(const std::function<void(PixelRows&)>& consume,
                                     std::size_t bufferBytes) {
    if (!impl_->RowsNext()) return LoadOutcome::CannotOpen;
    const std::int32_t depth = Depth();
    const auto width = static_cast<std::size_t>(Width());
    // For example, a chunk of 1024 pixels and a width of 300 give 3 whole rows per run (900
    // pixels). A width of 2000 gives 0, and every row then goes out in pieces of 1024 pixels.
    const std::size_t chunk = ChunkPixels(bufferBytes);
    // Whole rows a run when a row's pixels fit the buffer; pieces of rows otherwise.
    const std::size_t rowsPerRun = chunk / width;
    std::vector<PixelBGRA> pixels;
    try {
        // No more than the picture has, for a small one.
        pixels.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(rowsPerRun > 0 ? rowsPerRun * width : chunk,
                                    std::uint64_t{width} * static_cast<std::uint64_t>(Height()))));
    } catch (const std::bad_alloc&) {
        return impl_->OutOfMemory();
    }
    const PixelMeaning meaning = impl_->reader.Meaning();
    // A missing piece decodes to BlankPixel throughout, and its stored bytes are never looked at.
    const auto decode = [&](const std::uint8_t* bytes, std::size_t count, PixelBGRA* out,
                            bool present) {
        if (present) {
            DecodePixels(meaning, bytes, count, out);
        } else {
            std::fill(out, out + count, BlankPixel);
        }
    };
    return impl_->Rows(bufferBytes, [&](RowPiece& piece) {
        PixelRows run;
        run.data = pixels.data();
        run.present = piece.present;
        // One reader piece may hold more whole rows than one run can take, so it is split. For
        // example, 5 rows with rowsPerRun 3 go out as a run of 3 and then a run of 2, with
        // firstRow advanced by done.
        if (piece.pixels == width && rowsPerRun > 0) {
            for (std::size_t done = 0; done < piece.rows;) {
                const std::size_t rows = std::min(rowsPerRun, piece.rows - done);
                for (std::size_t t = 0; t < rows; ++t)
                    decode(piece.bytes + (done + t) * piece.stride, width,
                           pixels.data() + t * width, piece.present);
                run.firstRow = static_cast<std::int32_t>(piece.storedRow + done);
                run.rows = static_cast<std::int32_t>(rows);
                run.firstPixel = 0;
                run.pixels = static_cast<std::int32_t>(width);
                run.stride = width;
                run.rowEnd = true;
                consume(run);
                done += rows;
            }
            return;
        }
        // The row-piece path. Each row goes out in chunks. Since chunk is a multiple of 8, every
        // chunk after the first starts on a whole byte, so PixelBytes(first, depth) is an exact
        // byte offset.
        for (std::size_t t = 0; t < piece.rows; ++t) {
            for (std::size_t first = 0; first < piece.pixels; first += chunk) {
                const std::size_t count = std::min(chunk, piece.pixels - first);
                const std::uint8_t* bytes = piece.bytes + t * piece.stride +
                                            static_cast<std::size_t>(PixelBytes(first, depth));
                decode(bytes, count, pixels.data(), piece.present);
                run.firstRow = static_cast<std::int32_t>(piece.storedRow + t);
                run.rows = 1;
                run.firstPixel = static_cast<std::int32_t>(piece.firstPixel + first);
                run.pixels = static_cast<std::int32_t>(count);
                run.stride = count;
                // Only the last chunk of a piece that itself holds the row's last pixel marks
                // rowEnd.
                run.rowEnd = piece.rowEnd && first + count == piece.pixels;
                consume(run);
            }
        }
    });
}

// row and column are the writer's position in file order. Takes accepts a run only where it starts
// there, and Advance moves them on. lookup maps pixels to palette indices, and encoded is the
// reused buffer for one chunk of encoded pixels.
struct BmpWriter::Impl {
    BmpRowWriter out;
    bool opened = false;
    bool headers = false;
    BmpDescription picture;
    std::unique_ptr<NearestColourLookup> lookup;  // over picture.palette
    std::vector<std::uint8_t> encoded;
    std::int32_t row = 0;     // the next row to write, in file order
    std::int32_t column = 0;  // the next pixel of that row
    std::error_code error;    // of the last call that failed

    // Misuse fails the writer for good, as a failed write does: its output is abandoned.
    bool Refuse(std::error_code reason) {
        // Only the first failure's reason is kept. Once out is failed, every later call sees
        // Failed() and stops there.
        if (out.Ok()) error = reason;
        out.Fail(EINVAL);
        return false;
    }

    // Whether the writer has failed, the reason kept: the first failure's.
    bool Failed() {
        if (out.Ok()) return false;
        // A failure that comes from the output itself, and not from a refusal, takes its errno as
        // the reason.
        if (!error) error = SystemReason(out.Error());
        return true;
    }

    // Whether run carries on where the writing stopped, and the writer takes it: whole
    // rows from a row's start, or a piece of one row that ends on a whole byte or at the
    // row's end. Fails the writer otherwise.
    template <typename Element>
    bool Takes(const RowRun<Element>& run) {
        if (Failed()) return false;
        if (!opened) return Refuse(RowStreamError::NotOpen);
        if (!headers) return Refuse(RowStreamError::WrongOrder);
        // Worked out in 64 bits, so that firstPixel + pixels cannot overflow int32 before it is
        // compared with the width.
        const std::int64_t end = std::int64_t{run.firstPixel} + run.pixels;
        std::uint64_t rowElements = static_cast<std::uint64_t>(std::max(run.pixels, 0));
        // For stored bytes (1-byte elements) the row length is a byte count. For example, 10
        // pixels at 4 bits need 5 bytes, and a stride shorter than that is refused.
        if constexpr (sizeof(Element) == 1) rowElements = PixelBytes(rowElements, picture.depth);
        // The last condition means a piece that stops inside a row must end on a whole byte. At 4
        // bits, an end of pixel 3 is 12 bits and is refused, while an end of 4 is 16 bits and is
        // taken.
        const bool fits =
            headers && run.rows >= 1 && run.pixels >= 1 && run.firstRow == row &&
            run.firstPixel == column && run.data != nullptr &&
            std::int64_t{run.firstRow} + run.rows <= picture.height && end <= picture.width &&
            (run.rows == 1 ||
             (run.firstPixel == 0 && run.pixels == picture.width && run.stride >= rowElements)) &&
            (end == picture.width || end * picture.depth % 8 == 0);
        return fits || Refuse(RowStreamError::BadRun);
    }

    // After a run that Takes accepted and that was written.
    bool Advance(std::int32_t rows, std::int32_t pixels) {
        // A run that reaches the row's end moves on by its row count and returns to column 0.
        // Whole-row runs always do this, since they start at 0 and span the width.
        if (column + pixels == picture.width) {
            row += rows;
            column = 0;
        } else {
            column += pixels;
        }
        return !Failed();
    }
};

BmpWriter::BmpWriter() : impl_(std::make_unique<Impl>()) {}
BmpWriter::~BmpWriter() = default;
BmpWriter::BmpWriter(BmpWriter&&) noexcept = default;
BmpWriter& BmpWriter::operator=(BmpWriter&&) noexcept = default;

bool BmpWriter::Open(const char* utf8Path, Durability durability) {
    impl_ = std::make_unique<Impl>();
    OutputOptions options;
    options.durability = durability;
    impl_->opened = impl_->out.Open(utf8Path, options);
    // Where the failed open left errno at 0, EIO stands in, so the error is never empty after a
    // failed Open.
    impl_->error = impl_->opened ? std::error_code{} : SystemReason(errno != 0 ? errno : EIO);
    return impl_->opened;
}

bool BmpWriter::Open(const std::filesystem::path& path, Durability durability) {
    return Open(Utf8PathOf(path).c_str(), durability);
}

// Returns nothing. A null stream shows only through Error() (EBADF) and through the refusals of
// later calls.
void BmpWriter::Open(std::FILE* stream, Durability durability) {
    impl_ = std::make_unique<Impl>();
    impl_->out.Borrow(stream, durability);
    impl_->opened = stream != nullptr;
    impl_->error = impl_->opened ? std::error_code{} : SystemReason(EBADF);
}

std::error_code BmpWriter::Error() const {
    return impl_ ? impl_->error : RowStreamError::NotOpen;
}

bool BmpWriter::Headers(const BmpDescription& picture) {
    Impl& self = *impl_;
    const std::int32_t depth = picture.depth;
    const bool indexed = IsIndexedDepth(depth);
    if (self.Failed()) return false;
    if (!self.opened) return self.Refuse(RowStreamError::NotOpen);
    if (self.headers) return self.Refuse(RowStreamError::WrongOrder);
    // An indexed depth takes either no palette or exactly 2^depth entries, for example 16 at 4
    // bits. Any other depth must come with none. The pixel count is checked in 64 bits against
    // MaxPixelCount.
    const bool valid =
        IsSupportedDepth(depth) && picture.width >= 1 && picture.height >= 1 &&
        static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) <=
            MaxPixelCount &&
        (indexed ? picture.palette.empty() || picture.palette.size() == std::size_t{1} << depth
                 : picture.palette.empty());
    if (!valid) return self.Refuse(RowStreamError::BadDescription);
    try {
        self.picture = picture;
        // An indexed picture without a palette gets the standard one, and that palette is also
        // what the headers are written with.
        if (indexed && self.picture.palette.empty()) self.picture.palette = StandardPalette(depth);
        self.lookup = std::make_unique<NearestColourLookup>(self.picture.palette.data(),
                                                            self.picture.palette.size());
        // The encoded buffer holds one chunk of the default row buffer, or one whole row where the
        // row is shorter than that.
        self.encoded.resize(static_cast<std::size_t>(
            PixelBytes(std::min<std::size_t>(ChunkPixels(DefaultRowBufferBytes),
                                             static_cast<std::size_t>(picture.width)),
                       depth)));
    } catch (const std::bad_alloc&) {
        // An allocation failure fails the writer with ENOMEM. headers stays false, and this
        // returns false.
        self.out.Fail(ENOMEM);
        return !self.Failed();
    }
    self.headers = true;
    self.out.Headers(self.picture);
    return !self.Failed();
}

bool BmpWriter::Write(const StoredRows& run) {
    Impl& self = *impl_;
    if (!self.Takes(run)) return false;
    // Whole rows go out with their stride, and a single full-width row takes this path too. A
    // piece shorter than the row is written as bytes, and its row is ended once the piece reaches
    // the width.
    if (run.rows > 1 || run.pixels == self.picture.width) {
        self.out.Rows(run.data, run.stride, static_cast<std::size_t>(run.rows));
    } else {
        self.out.Bytes(run.data, static_cast<std::size_t>(PixelBytes(
                                     static_cast<std::uint64_t>(run.pixels), self.picture.depth)));
        if (run.firstPixel + run.pixels == self.picture.width) self.out.EndRow();
    }
    return self.Advance(run.rows, run.pixels);
}

bool BmpWriter::Write(const PixelRows& run) {
    Impl& self = *impl_;
    if (!self.Takes(run)) return false;
    const std::int32_t depth = self.picture.depth;
    // The encoded buffer's capacity in pixels. For example, 30 bytes at 24 bits give 10 pixels per
    // chunk.
    const std::size_t chunk = self.encoded.size() * 8 / static_cast<std::size_t>(depth);
    const auto pixels = static_cast<std::size_t>(run.pixels);
    // The loop stops as soon as the output fails. Advance then reports that failure.
    for (std::int32_t t = 0; t < run.rows && self.out.Ok(); ++t) {
        const PixelBGRA* row = run.data + static_cast<std::size_t>(t) * run.stride;
        for (std::size_t first = 0; first < pixels; first += chunk) {
            const std::size_t count = std::min(chunk, pixels - first);
            EncodePixels(depth, *self.lookup, row + first, count, self.encoded.data());
            self.out.Bytes(self.encoded.data(), static_cast<std::size_t>(PixelBytes(count, depth)));
        }
        // Every row of a multi-row run reaches the width, so each one is ended. A partial run ends
        // its row only when it is the row's last piece.
        if (run.firstPixel + run.pixels == self.picture.width) self.out.EndRow();
    }
    return self.Advance(run.rows, run.pixels);
}

bool BmpWriter::Finish(int* systemError) {
    Impl& self = *impl_;
    if (!self.opened) {
        self.error = RowStreamError::NotOpen;
        if (systemError != nullptr) *systemError = EBADF;
        return false;
    }
    // Finishing before the headers, or before the last row, fails the writer with MissingRows.
    // out.Finish then reports failure, and the output is abandoned.
    if (!self.headers || self.row != self.picture.height) self.Refuse(RowStreamError::MissingRows);
    int error = 0;
    const bool done = self.out.Finish(error);
    // A reason recorded earlier, such as a refusal, is kept over the errno from Finish.
    if (!done && !self.error) self.error = SystemReason(error);
    if (systemError != nullptr) *systemError = error;
    return done;
}

}  // namespace vantrel
