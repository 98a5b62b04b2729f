// The in-memory image: a grid of full-colour pixels plus the bit depth, palette and
// resolution that the picture has in its file form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Which file forms a reader takes. Strict: uncompressed, bottom row first, a header of
// at least 40 bytes, masks at 16 bits only; what the module reads, refusing the rest.
// Wide: also what other programs commonly write: RLE8 and RLE4, channel masks at 32 bits
// and alpha masks (V2 to V5 headers, BI_ALPHABITFIELDS), top-down rows, OS/2 headers and
// short colour tables. Each is read into the form the writer writes (40-byte header,
// bottom row first, uncompressed, the same depth and palette).
enum class Forms { Strict, Wide };

// Why Load refused a file, for callers (the command-line tool) that tell the user.
enum class LoadOutcome {
    Loaded,
    CannotOpen,
    NotBmp,
    HeaderTruncated,
    UnsupportedHeader,
    UnsupportedCompression,
    UnsupportedDepth,
    TopDown,
    BadDimensions,
    TooLarge,
    OutOfMemory,
    // Added after 1.0.0.1, last so that the earlier outcomes keep their values.
    UnsupportedMasks,  // channel masks (BI_BITFIELDS) at a depth other than 16
};

// A short human-readable text for an outcome, such as "not a BMP file".
const char* DescribeLoadOutcome(LoadOutcome outcome);

class BitmapImage {
  public:
    // A 1 × 1, 24-bit image without palette and with unset resolution.
    BitmapImage();
    // An exact copy: depth, size, palette, pixels and resolution as the source holds them.
    BitmapImage(const BitmapImage& source);
    // Copies depth, size, palette and pixels of a modifiable image, as `BitmapImage
    // copy(image)` always has. The resolution passes through the dots-per-inch getters:
    // a source field holding 0 is set to DefaultPelsPerMeter, and the copy receives the
    // value converted to dots per inch and back (3780 pixels per metre becomes 3779).
    // Direct initialisation from a modifiable image picks this one (`BitmapImage
    // copy(image)`, `images.emplace_back(image)`); `BitmapImage copy = image`,
    // `images.push_back(image)` and any copy of a const image make the exact copy.
    explicit BitmapImage(BitmapImage& source);
    // Moves take the pixels over without copying them. A moved-from image stays usable:
    // after a move construction it is a new 1 × 1 image.
    BitmapImage(BitmapImage&& source) noexcept;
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

    // Pixel access with both coordinates clamped into the image; never fails.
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

    // Reads a BMP file. Load is true when the file was accepted, also when its pixel
    // data ends early (the missing rows are white with alpha 0); LoadFile says why a
    // file was refused.
    bool Load(const char* path) { return LoadFile(path) == LoadOutcome::Loaded; }
    LoadOutcome LoadFile(const char* path, Forms forms = Forms::Strict);
    // Writes the image as a BMP file of its own depth. False when the
    // file cannot be opened or a write comes up short; systemError, when given,
    // receives the errno of that failure (0 on success). The file is written beside the
    // target and renamed over it; durability says whether Save also waits for the disk.
    bool Save(const char* path, int* systemError = nullptr,
              Durability durability = Durability::Durable);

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

    // Row y, contiguous from the left column on: width pixels. y must lie inside the image.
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
    // Row-ordered grid, as a file's rows are: pixel (x, y) is pixels[y * width + x].
    // Owned; width × height pixels.
    PixelBGRA* pixels = nullptr;
    // Empty when the image has no palette.
    std::vector<PixelBGRA> palette;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

}  // namespace vantrel
