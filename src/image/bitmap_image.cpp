#include "vantrel/bitmap_image.h"

#include "bmp/pixel_codec.h"
#include "image/integer_power.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

// Large grids are mapped straight from the system on Linux, except under AddressSanitizer,
// which sees overruns only in memory that its allocator hands out.
#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_MAP_LARGE_GRIDS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_MAP_LARGE_GRIDS 0
#endif
#endif
#if !defined(VANTREL_MAP_LARGE_GRIDS) && defined(__linux__)
#define VANTREL_MAP_LARGE_GRIDS 1
#elif !defined(VANTREL_MAP_LARGE_GRIDS)
#define VANTREL_MAP_LARGE_GRIDS 0
#endif

#if VANTREL_MAP_LARGE_GRIDS
#include <sys/mman.h>
#endif

namespace vantrel {

namespace {

// 1 / 0.0254: pixels per metre for one dot per inch.
constexpr double kPelsPerMeterPerDpi = 39.37007874015748;
constexpr double kInchesPerMeter = 0.0254;

// Truncates toward zero, saturating at the signed 32-bit range instead of overflowing.
std::int32_t SaturatingTruncate(double value) {
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (value <= kMin) return std::numeric_limits<std::int32_t>::min();
    if (value >= kMax) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int32_t DpiFromPelsPerMeter(std::int32_t& pelsPerMeter) {
    if (pelsPerMeter == 0) pelsPerMeter = DefaultPelsPerMeter;
    return static_cast<std::int32_t>(static_cast<double>(pelsPerMeter) * kInchesPerMeter);
}

}  // namespace

bool IsIndexedDepth(std::int32_t depth) {
    return depth == 1 || depth == 4 || depth == 8;
}

bool IsSupportedDepth(std::int32_t depth) {
    switch (depth) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

std::int32_t IntegerPower(std::int32_t base, std::int32_t exponent) {
    // Unsigned arithmetic wraps by definition; the conversion back is modular in C++20.
    std::uint32_t product = 1;
    for (std::int32_t i = 0; i < exponent; ++i)
        product *= static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(product);
}

namespace {

// The grid's storage. The standard allocator hands out memory without setting it; a
// pixel is four bytes with no constructor to run, so the grid holds pixels from the
// start and the first write to each sets it.
//
// On Linux a large grid is mapped straight from the system on a 2 MiB boundary and asked
// for in huge pages: the first write to a fresh 256 MiB grid then takes 128 page faults
// instead of 65536, which otherwise cost as much as loading the picture. Elsewhere, and
// where the system has no huge pages, it is ordinary memory.
#if VANTREL_MAP_LARGE_GRIDS
constexpr std::size_t kLargeGridBytes = std::size_t{8} << 20;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kPageBytes = 4096;  // a multiple of every Linux page size less than 2 MiB

bool IsLargeGrid(std::size_t count) {
    return count >= kLargeGridBytes / sizeof(PixelBGRA);
}

PixelBGRA* MapLargeGrid(std::size_t bytes) {
    const std::size_t mapped = bytes + kHugePageBytes;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    // The slack before the boundary and past the grid's last page goes back at once.
    auto* first = static_cast<std::uint8_t*>(start);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t before = (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes;
    const std::size_t used = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
    if (before > 0) munmap(first, before);
    if (mapped - before > used) munmap(first + before + used, mapped - before - used);
    madvise(first + before, used, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
    return reinterpret_cast<PixelBGRA*>(first + before);
}
#endif

PixelBGRA* AllocatePixels(std::size_t count) {
#if VANTREL_MAP_LARGE_GRIDS
    if (IsLargeGrid(count)) return MapLargeGrid(count * sizeof(PixelBGRA));
#endif
    return std::allocator<PixelBGRA>().allocate(count);
}

void FreePixels(PixelBGRA* grid, std::size_t count) noexcept {
#if VANTREL_MAP_LARGE_GRIDS
    if (IsLargeGrid(count)) {
        munmap(grid, count * sizeof(PixelBGRA));
        return;
    }
#endif
    std::allocator<PixelBGRA>().deallocate(grid, count);
}

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

BitmapImage::BitmapImage() : pixels(AllocatePixels(1)) {
    pixels[0] = BlankPixel;
}

BitmapImage::~BitmapImage() {
    ReleaseGrid();
}

void BitmapImage::ReleaseGrid() noexcept {
    if (pixels != nullptr) FreePixels(pixels, PixelCount(width, height));
    pixels = nullptr;
}

BitmapImage::BitmapImage(const BitmapImage& source)
    : bitDepth(source.bitDepth),
      width(source.width),
      height(source.height),
      palette(source.palette),
      xPelsPerMeter(source.xPelsPerMeter),
      yPelsPerMeter(source.yPelsPerMeter) {
    // Last, so that nothing can throw once the grid is held.
    pixels = AllocatePixels(PixelCount(width, height));
    std::copy_n(source.pixels, PixelCount(width, height), pixels);
}

BitmapImage::BitmapImage(BitmapImage&& source) noexcept : BitmapImage() {
    Swap(source);
}

BitmapImage& BitmapImage::operator=(const BitmapImage& source) {
    if (this != &source) {
        BitmapImage copy(std::as_const(source));
        Swap(copy);
    }
    return *this;
}

BitmapImage& BitmapImage::operator=(BitmapImage&& source) noexcept {
    Swap(source);
    return *this;
}

void BitmapImage::Swap(BitmapImage& other) noexcept {
    std::swap(bitDepth, other.bitDepth);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(pixels, other.pixels);
    palette.swap(other.palette);
    std::swap(xPelsPerMeter, other.xPelsPerMeter);
    std::swap(yPelsPerMeter, other.yPelsPerMeter);
}

BitmapImage::BitmapImage(BitmapImage& source) : BitmapImage() {
    ChangeBitDepth(source.BitDepth());
    // Only an allocation failure can refuse a size that the source already holds; the
    // copy then stays 1 × 1, which callers detect by comparing sizes.
    const bool sized = Resize(source.Width(), source.Height());
    SetResolutionDpi(source.HorizontalDpi(), source.VerticalDpi());
    if (IsIndexedDepth(bitDepth)) {
        for (std::int32_t index = 0; index < PaletteSize(); ++index) {
            SetPaletteEntry(index, source.PaletteEntry(index));
        }
    }
    if (sized) std::copy_n(source.pixels, PixelCount(width, height), pixels);
}

bool BitmapImage::Resize(std::int32_t newWidth, std::int32_t newHeight) {
    if (!ResizeForOverwrite(newWidth, newHeight)) return false;
    std::fill_n(pixels, PixelCount(width, height), BlankPixel);
    return true;
}

bool BitmapImage::ResizeForOverwrite(std::int32_t newWidth, std::int32_t newHeight) {
    if (newWidth <= 0 || newHeight <= 0) return false;
    const std::uint64_t count =
        static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(newHeight);
    if (count > MaxPixelCount) return false;
    PixelBGRA* grid = nullptr;
    try {
        grid = AllocatePixels(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ReleaseGrid();
    pixels = grid;
    width = newWidth;
    height = newHeight;
    return true;
}

bool BitmapImage::ChangeBitDepth(std::int32_t depth) {
    if (!IsSupportedDepth(depth)) return false;
    bitDepth = depth;
    palette.clear();
    palette.shrink_to_fit();
    if (IsIndexedDepth(depth)) {
        palette.resize(static_cast<std::size_t>(IntegerPower(2, depth)));
        FillStandardPalette();
    }
    return true;
}

bool BitmapImage::StorePixel(std::int32_t x, std::int32_t y, PixelBGRA pixel) {
    if (x < 0 || x >= width || y < 0 || y >= height) return false;
    Row(y)[x] = pixel;
    return true;
}

std::int32_t BitmapImage::PaletteSize() const {
    return IntegerPower(2, bitDepth == 32 ? 24 : bitDepth);
}

PixelBGRA BitmapImage::PaletteEntry(std::int32_t index) const {
    if (!IsIndexedDepth(bitDepth) || palette.empty() || index < 0 || index >= PaletteSize()) {
        return BlankPixel;
    }
    return palette[static_cast<std::size_t>(index)];
}

bool BitmapImage::SetPaletteEntry(std::int32_t index, PixelBGRA colour) {
    if (!IsIndexedDepth(bitDepth) || palette.empty() || index < 0 || index >= PaletteSize()) {
        return false;
    }
    palette[static_cast<std::size_t>(index)] = colour;
    return true;
}

std::int32_t BitmapImage::HorizontalDpi() {
    return DpiFromPelsPerMeter(xPelsPerMeter);
}

std::int32_t BitmapImage::VerticalDpi() {
    return DpiFromPelsPerMeter(yPelsPerMeter);
}

void BitmapImage::SetResolutionDpi(std::int32_t horizontal, std::int32_t vertical) {
    xPelsPerMeter = SaturatingTruncate(static_cast<double>(horizontal) * kPelsPerMeterPerDpi);
    yPelsPerMeter = SaturatingTruncate(static_cast<double>(vertical) * kPelsPerMeterPerDpi);
}

}  // namespace vantrel
