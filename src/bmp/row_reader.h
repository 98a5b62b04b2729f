// The BMP reader in two stages. The header stage reads the 16 header fields, decides
// (accept or refuse, every size bounded before use), and reads the colour table or the
// 16-bit masks; the row stage then hands out the stored rows in file order, bottom row
// first, through one reused buffer of bounded size. Load puts the rows into an image;
// the corner job (export/corner_job.cpp) paints and writes them straight away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bmp/layout.h"
#include "bmp/pixel_codec.h"
#include "bmp/wide_forms.h"
#include "files/file_stream.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace vantrel {

// Stored pixels handed out at once: whole rows back to back, or a piece of one long row.
struct RowPiece {
    std::size_t storedRow = 0;   // the first row's; 0 is the file's first, the picture's bottom
    std::size_t rows = 1;        // whole rows: several, each stride bytes after the one before
    std::size_t stride = 0;      // whole rows: the row's stored size, padding included
    std::size_t firstPixel = 0;  // column of the first pixel (0 for whole rows)
    std::size_t pixels = 0;      // of each row
    // Their stored bytes, PixelBytes(pixels, depth) of each row, which the consumer may
    // change. Where rows are missing, scratch bytes of that size. Whole rows have their
    // padding bytes zeroed, so that a run goes out as it is (BmpRowWriter::Rows).
    std::uint8_t* bytes = nullptr;
    // False when the file ends before the rows are complete (1, 4, 8, 24 and 32 bits):
    // these rows and all later ones are white with alpha 0. 16-bit rows are always
    // present: where the data ends, every later pixel repeats the last value read (0
    // before the first), and the bytes say so.
    bool present = true;
    bool rowEnd = false;  // the piece holds its row's last pixel (always for whole rows)
};

// How ReadRows hands out a picture's rows under a piece limit, decided once from the
// headers and from whether the input's length is known.
struct RowPlan {
    bool wholeRows = false;       // rows up to the limit: whole, several to a read
    std::size_t rowsPerRead = 0;  // whole rows: rows a read
    std::size_t pieceBytes = 0;   // longer rows: bytes a piece, a multiple of 12
    bool lengthKnown = false;     // the input is a regular file of this length
    std::uint64_t length = 0;
    // Whether every piece handed out is final, so that a consumer can pass it straight
    // on. Not so for rows longer than a piece from an input of unknown length (a pipe):
    // such a row may show itself incomplete after some of its pieces went out present,
    // and then comes again, missing. Only a consumer that can take back a row (Load)
    // reads such a plan. Nor for a top-down picture from a pipe, whose rows the reader
    // must hold whole before the bottom one can go out.
    bool streams = true;
    // Whether the rows handed out lie in the file as they are handed out: bottom row
    // first, uncompressed, in the stored form the writer writes (so not for top-down,
    // RLE or 32-bit masked files).
    bool asStored = true;
};

class BmpRowReader {
  public:
    // The header stage. Loaded means: the rows are next.
    // forms: what the module reads (Strict), or also the forms that only the wide
    // reader takes, handed out in the writer's stored form (Wide).
    LoadOutcome Open(const char* path, Forms forms = Forms::Strict);
    // The same on a stream already open at the file's first byte (standard input, a
    // pipe), which the reader then owns. A regular file there has its length from its
    // descriptor; a pipe's is unknown, and rows longer than a piece cannot stream from it.
    LoadOutcome Open(FileHandle stream, Forms forms = Forms::Strict);

    // After a CannotOpen Open: the errno of the failed open or read.
    int SystemError() const { return systemError_; }
    // Whether all 16 header fields arrived (the resolution is then the file's).
    bool HeadersRead() const { return headersRead_; }
    const BmpFileHeader& FileHeader() const { return file_; }
    const BmpInfoHeader& InfoHeader() const { return info_; }

    // After a Loaded Open.
    std::int32_t Width() const { return info_.biWidth; }
    std::int32_t Height() const { return height_; }
    std::int32_t Depth() const { return info_.biBitCount; }

    // What the header stage made of a file read wide. The strict verdict is the
    // module's: Loaded when the module reads the file too.
    LoadOutcome StrictVerdict() const { return strictVerdict_; }
    bool TopDown() const { return topDown_; }
    bool Compressed() const { return rle_ != nullptr; }
    // 16-bit pixels with an alpha mask: the alpha does not survive (16-bit pixels are
    // read and written without alpha).
    bool AlphaDropped() const { return alphaDropped_; }
    // The channel masks the file gives (BI_BITFIELDS, BI_ALPHABITFIELDS), as read.
    const ChannelMasks& FileMasks() const { return fileMasks_; }
    // An RLE stream that ran out before its end and the rows it reached: known once the
    // rows are read.
    bool RleCutShort() const { return rle_ != nullptr && rle_->CutShort(); }
    // Once the rows are read: how many the file held whole (an RLE stream: the rows it
    // reached before the input ran out). Fewer than Height() for a file cut short.
    std::size_t RowsHeld() const { return rowsHeld_; }
    // The same for an uncompressed picture in a file of this length, without reading.
    std::size_t RowsHeldIn(std::uint64_t length) const {
        if (length <= rowsStart_) return 0;
        return static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(Height()), (length - rowsStart_) / RowSize()));
    }
    // The colour table as loaded: 2^depth entries at 1, 4 and 8 bits (the file's, the
    // standard colour for an entry the file cuts short, white with alpha 0 past the
    // table), none otherwise.
    const std::vector<PixelBGRA>& Palette() const { return palette_; }
    const Masks16& Masks() const { return masks_; }
    PixelMeaning Meaning() const;

    // The plan for handing out this picture's rows in pieces of at most pieceLimit bytes.
    RowPlan Plan(std::size_t pieceLimit) const;

    // The open input, for a caller that reads some of its bytes itself, by position.
    std::FILE* Stream() const { return stream_.get(); }
    // The open input's identity as Open found it (all zero where the system could not say).
    const FileIdentity& Identity() const { return identity_; }
    // Closes the file; for a caller that is done with the rows and about to replace it.
    void Close() { stream_.reset(); }

    enum class RowsResult { Done, OutOfMemory };
    // Where the next count whole rows go: for a consumer that has their final place at
    // hand (a mapped output, BmpRowWriter::RowsInPlace). Null: the reader's own buffer.
    using RowPlace = std::function<std::uint8_t*(std::size_t count)>;
    // The row stage: every row, in order, to consumer, as plan says (from Plan). Whole
    // rows come several to a read; longer ones in pieces of plan.pieceBytes, so that every
    // piece starts on a pixel at every depth. Where place is given, whole rows are read
    // (or decoded) straight into the places it gives, stride the row's stored size.
    RowsResult ReadRows(const RowPlan& plan, const std::function<void(RowPiece&)>& consumer,
                        const RowPlace& place = nullptr);

    // The next stored row, padding included (PaddedRowSize bytes), straight into
    // destination: for a consumer that has the row's final place at hand (Load at 24 and
    // 32 bits) and wants no buffer between. False when the input ends inside the row;
    // the consumer then takes this row and every later one as missing. Not to be mixed
    // with ReadRows. Rows come in file order: for a top-down picture the top row first.
    // Not for RLE.
    bool ReadWholeRow(std::uint8_t* destination);

  private:
    // The format's readers take the pixel offset as a signed 32-bit number: from 2^31 up
    // it lies before the headers' end, so there is no colour table and no gap, and the
    // rows follow what was read of the headers.
    bool OffsetIsNegative() const { return file_.bfOffBits > 0x7FFFFFFFu; }
    std::uint64_t RowSize() const { return PaddedRowSize(Width(), Depth()); }
    // Where a run of count whole rows goes: place's answer, else the reader's buffer.
    std::uint8_t* RunBytes(const RowPlace& place, std::size_t count) {
        std::uint8_t* bytes = place ? place(count) : nullptr;
        return bytes != nullptr ? bytes : buffer_.data();
    }
    void ReadWholeRows(std::size_t rowsPerRead, const RowPlace& place,
                       const std::function<void(RowPiece&)>& consumer);
    void ReadRowPieces(const RowPlan& plan, const std::function<void(RowPiece&)>& consumer);
    // Top-down pictures: rows read by position, bottom row first.
    void ReadWholeRowsTopDown(const RowPlan& plan, std::size_t rowsPerRead, const RowPlace& place,
                              const std::function<void(RowPiece&)>& consumer);
    void ReadRowPiecesTopDown(const RowPlan& plan, const std::function<void(RowPiece&)>& consumer);
    // count bytes from offset (counted from the first row) of a top-down picture's rows:
    // from the file by position, or from rows_ when they came from a pipe; how many came.
    std::size_t ReadRowsAt(const RowPlan& plan, std::uint64_t offset, std::uint8_t* destination,
                           std::size_t count);
    // RLE: rows decoded from the stream.
    void DecodeWholeRows(std::size_t rowsPerRead, const RowPlace& place,
                         const std::function<void(RowPiece&)>& consumer);
    void DecodeRowPieces(const RowPlan& plan, const std::function<void(RowPiece&)>& consumer);
    // 32-bit masked pixels turned into the writer's stored form, in place.
    void Convert(std::uint8_t* bytes, std::size_t pixels) const {
        if (converter_) converter_->Convert(bytes, pixels);
    }
    // The index that pixels an RLE stream never reaches get.
    std::uint8_t FillIndex() const;
    // atStart: a stream the reader opened itself, known to be at its first byte.
    LoadOutcome OpenStream(FileHandle stream, Forms forms, bool atStart);
    // The 15 header fields after the signature; read wide, a header shorter than 40 bytes
    // by its own layout.
    void ReadHeaderFields(Forms forms, bool& all, bool& sizeRead);
    void ReadColourTable();
    void ReadMasks();
    std::size_t ReadSome(std::uint8_t* destination, std::size_t count);
    // Discards bytes up to offset, in fixed chunks; stops early at the end of the file.
    void SkipTo(std::uint64_t offset);

    std::string path_;
    FileHandle stream_;
    FileIdentity identity_;
    bool lengthKnown_ = false;  // a regular file, read from its first byte: its length
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;  // bytes read so far (the reader never goes back)
    bool headersRead_ = false;
    int systemError_ = 0;
    BmpFileHeader file_;
    BmpInfoHeader info_;
    std::vector<PixelBGRA> palette_;
    Masks16 masks_;
    std::vector<std::uint8_t> buffer_;

    Forms forms_ = Forms::Strict;
    std::int32_t height_ = 0;
    bool os2_ = false;  // an OS/2 header: 3-byte colour table entries after a 12-byte one
    LoadOutcome strictVerdict_ = LoadOutcome::CannotOpen;
    bool topDown_ = false;
    bool alphaDropped_ = false;
    std::uint64_t rowsStart_ = 0;  // where the rows begin, once the header stage is done
    ChannelMasks fileMasks_;
    std::unique_ptr<Masks32Converter> converter_;
    std::unique_ptr<RleDecoder> rle_;
    std::vector<std::uint8_t> rows_;  // a top-down picture's rows from a pipe
    std::size_t rowsHeld_ = 0;
};

}  // namespace vantrel
