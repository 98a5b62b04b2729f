// BMP files row by row, for pictures that need not fit in memory: BmpReader reads the
// headers, then hands out the rows in file order as runs through a buffer of bounded
// size; BmpWriter writes the headers, then takes the rows in the same order. Rows travel
// either as stored bytes (as the file holds them) or as decoded PixelBGRA, decoded and
// encoded exactly as Load and Save do.
//
// Orientation: rows go in the order files store them, the picture's BOTTOM row first.
// Row r of the stream (RowRun::firstRow counts this way) is row Height() - 1 - r of
// the same picture loaded into a BitmapImage, whose row 0 is the top.
//
// Errors: each call that fails returns false (or an outcome other than Loaded) and leaves
// its reason in Error(), a std::error_code (see vantrel/errors.h): the system's errno,
// the reader's refusal as a LoadOutcome, or a RowStreamError for a call out of turn, a
// bad description or run, or rows missing at Finish.
//
//     vantrel::BmpReader in;
//     if (in.Open("in.bmp") != vantrel::LoadOutcome::Loaded) return in.Error();
//     vantrel::BmpWriter out;
//     if (!out.Open("out.bmp") || !out.Headers(in.Description())) return out.Error();
//     in.ReadPixelRows([&](vantrel::PixelRows& run) { /* change run */ out.Write(run); });
//     if (!out.Finish()) return out.Error();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <vantrel/bitmap_image.h>
#include <vantrel/errors.h>

namespace vantrel {

// What a BMP file's headers say: its size, depth, colour table and resolution.
struct BmpDescription {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t depth = 24;
    // 2^depth colours at 1, 4 and 8 bits, empty at 16, 24 and 32. Given to a writer
    // empty at an indexed depth, the standard palette is written, as Save does.
    std::vector<PixelBGRA> palette;
    // 0 stands for DefaultPelsPerMeter.
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// The buffer size a reader uses unless told otherwise: rows up to this many stored bytes
// come whole, longer ones in pieces. The library's own row buffers are this size too.
inline constexpr std::size_t DefaultRowBufferBytes = std::size_t{192} << 10;

// Rows handed out at once: `rows` whole rows, or (for a row longer than the buffer) a
// piece of one row. Row r of the run (0 <= r < rows) starts at data + r * stride and
// holds `pixels` pixels from column firstPixel on. The caller may change them, for
// instance before handing the run to BmpWriter::Write.
template <typename Element>
struct RowRun {
    std::int32_t firstRow = 0;  // in file order: 0 is the picture's bottom row
    std::int32_t rows = 0;
    std::int32_t firstPixel = 0;
    std::int32_t pixels = 0;
    Element* data = nullptr;
    std::size_t stride = 0;  // in elements (bytes for stored rows)
    // False for rows the file does not hold (it ends early): their pixels are white with
    // alpha 0, as Load gives them, and their stored bytes are white's stored form (the
    // nearest palette colour to white at 1, 4 and 8 bits), as Save would store Load's
    // white. 16-bit rows are always present (missing values repeat the last one read).
    bool present = true;
    bool rowEnd = true;  // the run ends at its rows' last pixel
};

// Stored bytes: PixelBytes(pixels) of each row without the file's padding; the bits of
// a last, partly used byte that carry no pixel are as the file holds them.
using StoredRows = RowRun<std::uint8_t>;
using PixelRows = RowRun<PixelBGRA>;

// A moved-from reader or writer can only be opened again or destroyed.
class BmpReader {
  public:
    BmpReader();
    ~BmpReader();
    BmpReader(BmpReader&&) noexcept;
    BmpReader& operator=(BmpReader&&) noexcept;

    // The header stage, on the file at a path (a char path is UTF-8), or on a stream
    // open at the file's first byte (standard input, a pipe), which the reader takes over
    // and closes. The outcome is what BitmapImage::LoadFile would say of the headers;
    // Loaded means the rows are next. Error() then says why as LoadFile's reason does: the
    // errno for CannotOpen, the refusal otherwise.
    // With Forms::Wide the rows of every wide form come out as those of the form the
    // writer writes: pixels bottom row first, stored bytes as the writer would store them.
    LoadOutcome Open(const char* utf8Path, Forms forms = Forms::Strict);
    LoadOutcome Open(const std::filesystem::path& path, Forms forms = Forms::Strict);
    LoadOutcome Open(std::FILE* stream, Forms forms = Forms::Strict);

    // After a Loaded Open.
    const BmpDescription& Description() const;
    std::int32_t Width() const { return Description().width; }
    std::int32_t Height() const { return Description().height; }
    std::int32_t Depth() const { return Description().depth; }

    // The row stage, once: every row, in order, to consume, decoded to pixels or as
    // stored bytes. Rows whose stored size is at most bufferBytes come whole, several to
    // a run; longer rows come in pieces of at most bufferBytes stored bytes, each piece
    // starting on a pixel. From a stream of unknown length (a pipe) a longer row comes
    // whole all the same, since it must be known complete before any of it goes out.
    // Read wide, RLE rows are decoded as they come and a top-down file's rows are read by
    // position; only a top-down picture from a stream of unknown length is held whole
    // (its stored rows, in memory) before its bottom row goes out.
    // Loaded when every row went out; OutOfMemory when the buffer could not be had;
    // CannotOpen when no Loaded Open came before (Error(): RowStreamError::NotOpen) or
    // the rows were read already (RowStreamError::WrongOrder).
    LoadOutcome ReadPixelRows(const std::function<void(PixelRows&)>& consume,
                              std::size_t bufferBytes = DefaultRowBufferBytes);
    LoadOutcome ReadStoredRows(const std::function<void(StoredRows&)>& consume,
                               std::size_t bufferBytes = DefaultRowBufferBytes);

    // The reason the last failed call failed; empty when none has.
    std::error_code Error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class BmpWriter {
  public:
    BmpWriter();
    // A writer that was not finished abandons its output: the target keeps what it had.
    ~BmpWriter();
    BmpWriter(BmpWriter&&) noexcept;
    BmpWriter& operator=(BmpWriter&&) noexcept;

    // Opens the output at a path (a char path is UTF-8) as Save does: written beside the
    // target and renamed over it by Finish, durably unless durability says NoSync. False
    // when it cannot be opened; Error() then holds the system's errno.
    bool Open(const char* utf8Path, Durability durability = Durability::Durable);
    bool Open(const std::filesystem::path& path, Durability durability = Durability::Durable);
    // Writes into a stream that the caller keeps open and closes (standard output);
    // Finish flushes it, to the disk too when it is a regular file and durability asks.
    void Open(std::FILE* stream, Durability durability = Durability::Durable);

    // The headers and the colour table (or the 16-bit masks). False, and the writer
    // failed, for a description that no BMP file can have (RowStreamError::
    // BadDescription): a depth other than 1, 4, 8, 16, 24 or 32, a size below 1 × 1 or
    // above MaxPixelCount, an indexed palette of other than 2^depth colours. Also false
    // before a successful Open (NotOpen), the second time (WrongOrder) and when the
    // write fails (the errno).
    bool Headers(const BmpDescription& picture);

    // The next rows, bottom row first, as stored bytes (the writer adds the padding) or
    // as pixels (encoded as Save encodes them: 5-6-5 at 16 bits, the nearest palette
    // colour at 1, 4 and 8). A run must carry on where the last one stopped, at its first
    // row and column; a run of several rows must hold whole rows, and a piece that does
    // not end its row must end on a whole byte (a multiple of 8 pixels does at every
    // depth). The reader's runs are all such. False, and the writer failed, for a run
    // that is not (RowStreamError::BadRun), before Headers (WrongOrder), when the write
    // fails (the errno); false also once anything failed before, Error() keeping that
    // first reason.
    bool Write(const StoredRows& run);
    bool Write(const PixelRows& run);

    // Puts the output in place once every row was written; otherwise (rows missing, or
    // any failure) abandons it. True when done. Error() says why not: the first failure,
    // RowStreamError::MissingRows when rows were missing, NotOpen when no Open
    // succeeded. systemError, when given, receives an errno (0 on success, EINVAL for
    // missing rows or misuse, EBADF when no Open succeeded).
    bool Finish(int* systemError = nullptr);

    // The reason the last failed call failed; empty when none has.
    std::error_code Error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
