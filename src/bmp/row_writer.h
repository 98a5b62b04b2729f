// The BMP writer in two stages: both headers field by field and the colour table or the
// 16-bit channel masks, then the rows in file order, bottom row first, each followed by
// its zero padding. The first write that comes up short stops everything and is
// reported. Save feeds it from an image; the corner job (export/corner_job.cpp) from the
// reader's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "files/output_file.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace vantrel {

// Where the writer puts things in the file of a picture.
struct StoredLayout {
    std::uint64_t rowsOffset = 0;  // headers, then the colour table or the masks
    std::uint64_t rowSize = 0;     // a row's stored bytes, padding included
    std::uint64_t fileSize = 0;
};
StoredLayout LayoutOf(std::int32_t width, std::int32_t height, std::int32_t depth);

class BmpRowWriter {
  public:
    // Opens the output (a temporary beside it, see output_file.h); false with errno set
    // when it cannot be opened, or when options forbid a direct write and it would be
    // written straight into its target.
    bool Open(const char* path, const OutputOptions& options = {});
    // Writes into a stream the caller keeps open (standard output).
    void Borrow(std::FILE* stream, Durability durability) { file_.Borrow(stream, durability); }
    // Whether Finish left the file waiting in a batch (see OutputOptions).
    bool Waiting() const { return file_.Waiting(); }
    // Whether a failed Finish had put the file in place all the same (see
    // OutputFile::Placed).
    bool Placed() const { return file_.Placed(); }
    // Gives up the output: its temporary goes at once (see OutputFile::Abandon).
    void Abandon() { file_.Abandon(); }
    // The headers and the colour table (2^depth entries at 1, 4 and 8 bits, written as
    // stored, alpha as the reserved byte) or the 16-bit masks; the resolution as it is,
    // 0 standing for DefaultPelsPerMeter. The caller has checked the description. With
    // the file's size known here, a fresh temporary is written through a map of it from
    // here on where the file system allows (OutputFile::Map), else through its stream;
    // either way the same bytes.
    void Headers(const BmpDescription& picture);
    // After Headers, between rows: where the next count whole rows go in a mapped output,
    // for a producer that puts them there itself (padding zero, as the fresh file's bytes
    // are) and then hands that place to Rows, which then copies nothing. Null where the
    // output is not mapped or the window cannot hold them; the producer then uses a buffer
    // of its own.
    std::uint8_t* RowsInPlace(std::size_t count);
    // Pixel bytes of the current row, in order; EndRow adds its padding.
    void Bytes(const std::uint8_t* bytes, std::size_t count);
    void EndRow();
    // count whole rows of pixel bytes, each stride bytes after the one before, each
    // followed by its zero padding.
    void Rows(const std::uint8_t* rows, std::size_t stride, std::size_t count);
    // Whole stored rows (padding included) from where they lie, the first of them stored
    // row storedRow: no copy into a buffer. False, with nothing written, where the output
    // cannot take rows by position (a borrowed stream, a device, a mapped output); the
    // producer then writes them through Rows. True otherwise, Ok or not.
    bool RowsFromPlaces(std::size_t storedRow, std::span<const std::uint8_t* const> rows);

    // For an output whose rows are mostly the input's, where they stand: the output starts
    // as size bytes of which from to to - 1 are the input's (see OutputFile::StartAsCopyOf,
    // which may move the range); Headers and RowAt then write the rest. False where that
    // cannot be; nothing changed.
    bool StartAsCopyOf(std::FILE* input, std::uint64_t size, std::uint64_t& from,
                       std::uint64_t& to) {
        // A refused copy leaves the output fresh, to be written (or mapped) as any other.
        const bool copied = file_.StartAsCopyOf(input, size, from, to);
        if (copied) mayMap_ = false;
        return copied;
    }
    // After Headers, in an output started as a copy: bytes from to to - 1 of stored row
    // k, whose stored bytes (padding included) row holds, at their place in the file.
    // Writes that follow one another go out together.
    void RowAt(std::size_t storedRow, const std::uint8_t* row, std::size_t from, std::size_t to);

    bool Ok() const { return error_ == 0; }
    // The errno of the first failure; 0 while Ok.
    int Error() const { return error_; }
    void Fail(int error);
    // Puts the output in place once everything was written, else abandons it. True when
    // done; otherwise error is the errno of the first failure.
    bool Finish(int& error);

  private:
    void Field(std::uint16_t value);
    void Field(std::uint32_t value);
    void Field(std::int32_t value) { Field(static_cast<std::uint32_t>(value)); }

    std::size_t pixelBytes_ = 0;  // of a row, padding not included
    std::size_t padding_ = 0;
    StoredLayout layout_;
    void WritePending();
    std::uint64_t pendingAt_ = 0;  // where the bytes of RowAt not yet written go
    std::vector<std::uint8_t> pending_;
    OutputFile file_;
    bool mayMap_ = true;          // not for an output started as a copy
    std::uint64_t position_ = 0;  // of the next byte, in a mapped output
    int error_ = 0;
};

}  // namespace vantrel
