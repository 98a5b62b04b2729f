// The in-memory image: a grid of full-colour pixels plus the bit depth, palette and
// resolution that the picture has in its file form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include <vantrel/errors.h>

namespace vantrel {

// One pixel or palette colour, in the byte order of a BMP colour table entry.
struct PixelBGRA {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t alpha = 0;

    friend bool operator==(const PixelBGRA&, const PixelBGRA&) = default;
};

// The resolution that a pixels-per-metre field holding 0 stands for (about 96 dpi).
inline constexpr std::int32_t DefaultPelsPerMeter = 3780;

// Cap on width × height: 2^28 pixels is a 1 GiB grid, large enough for any real picture
// and small enough that every later size product (bytes per row × rows, file size)
// stays far inside 64 bits and no hostile header or caller can drive a bigger allocation.
inline constexpr std::uint64_t MaxPixelCount = std::uint64_t{1} << 28;

// The depths a picture's file form can have, and those among them that use a palette.
bool IsSupportedDepth(std::int32_t depth);
bool IsIndexedDepth(std::int32_t depth);

// Whether a written file is flushed to the disk before it is reported done.
enum class Durability {
    // The file, and the folder's entry for it, reach the disk before success is
    // reported: a picture reported written survives a power cut.
    Durable,
    // The system writes the file back when it likes: for scratch files that are cheaper
    // to make again than to wait for. A crash of the machine soon after may leave such a
    // file empty or incomplete (a crash of the program alone never does).
    NoSync,
};

// The order of the bytes of each pixel in a caller's buffer (CopyPixelsTo, CopyPixelsFrom):
// four bytes red, green, blue, alpha (what most libraries and NumPy call RGBA); four bytes
// blue, green, red, alpha (the grid's own order, PixelBGRA); three bytes red, green, blue.
enum class PixelOrder { Rgba8, Bgra8, Rgb8 };

// Which file forms a reader takes. Strict: uncompressed, bottom row first, a header of
// at least 40 bytes, masks at 16 bits only; what the module reads, refusing the rest.
// Wide: also what other programs commonly write: RLE8 and RLE4, channel masks at 32 bits
// and alpha masks (V2 to V5 headers, BI_ALPHABITFIELDS), top-down rows, OS/2 headers and
// short colour tables. Each is read into the form the writer writes (40-byte header,
// bottom row first, uncompressed, the same depth and palette).
enum class Forms { Strict, Wide };

// The standard palette of an indexed depth (2, 16 or 256 colours at 1, 4 and 8 bits,
// each with alpha 0): what ChangeBitDepth installs and what Save writes for an indexed
// image without one. Empty for any other depth.
std::vector<PixelBGRA> StandardPalette(std::int32_t depth);

// Orientation: row 0 of an image is the picture's top row, column 0 its left column, and
// the grid holds each row's pixels left to right, rows from the top down. A BMP file
// stores its rows the other way up, bottom row first; Load and Save turn them round, and
// only the row stream (vantrel/bmp_rows.h) hands out rows in the file's order.
class BitmapImage {
  public:
    // A 1 × 1, 24-bit image without palette and with unset resolution.
    BitmapImage();

    // Copies. The image has two copy constructors, and they differ in the resolution:
    //
    //   const BitmapImage a = ...;  BitmapImage b(a);  // exact copy
    //   BitmapImage a = ...;        BitmapImage b(a);  // resolution through dpi, and
    //                                                   // a's 0 becomes 3780 in a itself
    //   BitmapImage b = a;  b = a;                      // exact copy, whatever a is
    //
    // Both copy depth, size, palette and pixels exactly.

    // The exact copy: depth, size, palette, pixels and resolution as the source holds
    // them. Copy initialisation (`BitmapImage b = a`), `images.push_back(a)` and any copy
    // of a const image use it.
    BitmapImage(const BitmapImage& source);
    // Direct initialisation from a modifiable image (`BitmapImage b(a)`,
    // `images.emplace_back(a)`): depth, size, palette and pixels as the exact copy, but
    // the resolution passes through the dots-per-inch getters. It writes into its
    // source: a source field holding 0 is set to DefaultPelsPerMeter there. The copy
    // receives the value converted to dots per inch and back, which loses a little: a
    // source at 3780 (or 0) pixels per metre gives a copy at 3779, one at 2835 a copy
    // at 2834. Use `BitmapImage b = a` or assignment when the copy must be exact.
    explicit BitmapImage(BitmapImage& source);
    // Moves take the pixels over without copying them. A moved-from image stays usable:
    // after a move construction it is a new 1 × 1 image.
    BitmapImage(BitmapImage&& source) noexcept;
    // Assignment makes the exact copy (`b = a`: b's resolution is a's, a is not touched).
    BitmapImage& operator=(const BitmapImage& source);
    BitmapImage& operator=(BitmapImage&& source) noexcept;
    ~BitmapImage();

    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }
    std::int32_t BitDepth() const { return bitDepth; }

    // Replaces the grid with newWidth × newHeight pixels, all white with alpha 0.
    // Refuses (false, image unchanged) sizes below 1, sizes above MaxPixelCount and
    // sizes whose grid cannot be allocated.
    bool Resize(std::int32_t newWidth, std::int32_t newHeight);
    // As Resize, but the pixels are left unset, for a caller that writes every pixel
    // before it reads or copies any (Load does): a large grid is then written once, not
    // twice.
    bool ResizeForOverwrite(std::int32_t newWidth, std::int32_t newHeight);
    // Sets the file form's depth (1, 4, 8, 16, 24 or 32) and installs the standard
    // palette for 1, 4 and 8 bits, dropping any other palette. The grid is kept.
    bool ChangeBitDepth(std::int32_t depth);

    // Pixel access with both coordinates clamped into the image; never fails. (0, 0) is
    // the top-left pixel.
    PixelBGRA& PixelAt(std::int32_t x, std::int32_t y) { return pixels[ClampedIndex(x, y)]; }
    PixelBGRA PixelValue(std::int32_t x, std::int32_t y) const {
        return pixels[ClampedIndex(x, y)];
    }
    // Stores without clamping; refuses (false) coordinates outside the image.
    bool StorePixel(std::int32_t x, std::int32_t y, PixelBGRA pixel);

    // White with alpha 0 for any index the palette does not hold.
    PixelBGRA PaletteEntry(std::int32_t index) const;
    bool SetPaletteEntry(std::int32_t index, PixelBGRA colour);
    // Number of colours the depth expresses (2^depth; 2^24 for 32 bits).
    std::int32_t PaletteSize() const;
    bool HasPalette() const { return !palette.empty(); }

    bool FillStandardPalette();
    bool FillGrayscalePalette();

    // Dots per inch; a field holding 0 is first set to DefaultPelsPerMeter.
    std::int32_t HorizontalDpi();
    std::int32_t VerticalDpi();
    void SetResolutionDpi(std::int32_t horizontal, std::int32_t vertical);
    std::int32_t XPelsPerMeter() const { return xPelsPerMeter; }
    std::int32_t YPelsPerMeter() const { return yPelsPerMeter; }
    void SetPelsPerMeter(std::int32_t x, std::int32_t y) {
        xPelsPerMeter = x;
        yPelsPerMeter = y;
    }

    // Reads a BMP file into the image: its depth, size, palette, resolution and pixels.
    // Load is true when the file was accepted, also when its pixel data ends early (the
    // missing rows are white with alpha 0); LoadFile says which way the file was refused.
    // reason, when given, receives why (see vantrel/errors.h): the system's errno when
    // the file cannot be opened or read (LoadOutcome::CannotOpen), the refusal
    // (BmpCategory) otherwise; an empty code when loaded. A char path is UTF-8.
    bool Load(const char* path, std::error_code* reason = nullptr) {
        return LoadFile(path, reason) == LoadOutcome::Loaded;
    }
    bool Load(const std::filesystem::path& path, std::error_code* reason = nullptr) {
        return LoadFile(path, reason) == LoadOutcome::Loaded;
    }
    LoadOutcome LoadFile(const char* path, std::error_code* reason = nullptr);
    LoadOutcome LoadFile(const std::filesystem::path& path, std::error_code* reason = nullptr);
    // As LoadFile, with the forms it takes: Forms::Strict (what the module reads, the
    // default above) or Forms::Wide (also what other programs commonly write).
    LoadOutcome LoadFile(const char* path, Forms forms, std::error_code* reason = nullptr);
    LoadOutcome LoadFile(const std::filesystem::path& path, Forms forms,
                         std::error_code* reason = nullptr);
    // The same from the bytes of a whole BMP file in memory, through the same reader.
    LoadOutcome LoadFromMemory(std::span<const std::byte> file);

    // Writes the image as a BMP file of its own depth. False when the file cannot be
    // opened or a write comes up short. The reason is the errno of the failing system
    // call: into systemError as an int (0 on success), or into reason as a
    // std::error_code in std::generic_category() (empty on success). The file is written
    // beside the target and renamed over it, so that the target holds either its old
    // content or the whole new picture; durability says whether Save also waits for the
    // disk. A char path is UTF-8.
    bool Save(const char* path, int* systemError = nullptr,
              Durability durability = Durability::Durable);
    bool Save(const std::filesystem::path& path, int* systemError = nullptr,
              Durability durability = Durability::Durable);
    bool Save(const std::filesystem::path& path, std::error_code* reason,
              Durability durability = Durability::Durable);
    // No reason wanted: `Save(path, nullptr, Durability::NoSync)` would otherwise be
    // ambiguous between the int and the error_code forms.
    bool Save(const char* path, std::nullptr_t, Durability durability = Durability::Durable) {
        return Save(path, static_cast<int*>(nullptr), durability);
    }
    bool Save(const std::filesystem::path& path, std::nullptr_t,
              Durability durability = Durability::Durable) {
        return Save(path, static_cast<int*>(nullptr), durability);
    }
    // The bytes of the BMP file that Save would write, through the same writer. Empty
    // only when memory runs out. (An indexed image without a palette gets the standard
    // one, as Save gives it.)
    std::vector<std::byte> SaveToMemory() const;

    // The pixels into or from a caller's buffer (another library's image, a NumPy array),
    // each pixel's bytes as order says: row 0 (the top) first, rowStride bytes from the start of
    // one row to the start of the next (at least Width() × the order's 3 or 4 bytes), Height()
    // rows. The buffer must hold rowStride × (Height() − 1) bytes plus one row's pixels.
    // CopyPixelsTo copies nothing when it does not; CopyPixelsFrom then returns false and
    // leaves the image as it was. Rgb8 writes no alpha and reads alpha as 0. Depth,
    // palette, size and resolution stay; the bytes between the end of a row's pixels
    // and the next row's start are not touched.
    void CopyPixelsTo(std::span<std::uint8_t> destination, std::size_t rowStride,
                      PixelOrder order) const;
    bool CopyPixelsFrom(std::span<const std::uint8_t> source, std::size_t rowStride,
                        PixelOrder order);

    // One row as a BMP file stores it (length bytes at row) -> image row y, through the
    // image's palette at 1, 4 and 8 bits. False, row untouched, when y lies outside the
    // image or the buffer is shorter than the width needs. DecodeRow24 keeps each
    // pixel's alpha.
    bool DecodeRow1(const std::uint8_t* row, std::int32_t length, std::int32_t y);
    bool DecodeRow4(const std::uint8_t* row, std::int32_t length, std::int32_t y);
    bool DecodeRow8(const std::uint8_t* row, std::int32_t length, std::int32_t y);
    bool DecodeRow24(const std::uint8_t* row, std::int32_t length, std::int32_t y);
    bool DecodeRow32(const std::uint8_t* row, std::int32_t length, std::int32_t y);

    // Image row y -> one row as a BMP file stores it, each pixel at 1, 4 and 8 bits as
    // its NearestPaletteIndex. False, buffer untouched, when y lies outside the image or
    // the buffer is too short; bytes behind the row's pixel bytes are left as they were,
    // and bits of a last byte that carry no pixel are 0.
    bool EncodeRow1(std::uint8_t* row, std::int32_t length, std::int32_t y) const;
    bool EncodeRow4(std::uint8_t* row, std::int32_t length, std::int32_t y) const;
    bool EncodeRow8(std::uint8_t* row, std::int32_t length, std::int32_t y) const;
    bool EncodeRow24(std::uint8_t* row, std::int32_t length, std::int32_t y) const;
    bool EncodeRow32(std::uint8_t* row, std::int32_t length, std::int32_t y) const;
    // Index of the palette colour nearest to pixel (blue, green, red only); the lowest
    // index wins a tie.
    std::uint8_t NearestPaletteIndex(const PixelBGRA& pixel) const;

    // Row y (0 is the top), contiguous from the left column on: width pixels. y must lie
    // inside the image.
    PixelBGRA* Row(std::int32_t y) { return pixels + RowStart(y); }
    const PixelBGRA* Row(std::int32_t y) const { return pixels + RowStart(y); }

  private:
    void Swap(BitmapImage& other) noexcept;
    void ReleaseGrid() noexcept;

    std::size_t RowStart(std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    std::size_t ClampedIndex(std::int32_t x, std::int32_t y) const {
        if (x >= width) x = width - 1;
        if (x < 0) x = 0;
        if (y >= height) y = height - 1;
        if (y < 0) y = 0;
        return RowStart(y) + static_cast<std::size_t>(x);
    }

    std::int32_t bitDepth = 24;
    std::int32_t width = 1;
    std::int32_t height = 1;
    // Row by row from the top (a file stores them from the bottom): pixel (x, y) is
    // pixels[y * width + x]. Owned; width × height pixels.
    PixelBGRA* pixels = nullptr;
    // Empty when the image has no palette.
    std::vector<PixelBGRA> palette;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

}  // namespace vantrel
