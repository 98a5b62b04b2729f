// CopyPixelsTo and CopyPixelsFrom against the pixel-by-pixel path (PixelValue,
// StorePixel), at widths that leave every remainder after the vector blocks, with rows
// packed and padded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {
namespace {

// Filler for every byte that must not be written: row padding, and the whole buffer when a copy is
// refused.
constexpr std::uint8_t kUntouched = 0xA5;

// A pixel order with its bytes per pixel and a name for the trace.
struct Order {
    PixelOrder order;
    std::size_t bytes;
    const char* name;
};
const Order kOrders[] = {{PixelOrder::Rgba8, 4, "Rgba8"},
                         {PixelOrder::Bgra8, 4, "Bgra8"},
                         {PixelOrder::Rgb8, 3, "Rgb8"}};
// 1 to 9 cover every remainder after blocks of four, and the blocks that three-byte
// pixels may not load past their row's end; 33 and 70 run several blocks.
const std::int32_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 33, 70};

// Every byte of every pixel different, so that a swapped or shifted byte shows.
BitmapImage Pattern(std::int32_t width, std::int32_t height) {
    BitmapImage image;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(image.Resize(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // n counts pixels in row order. The four bytes are 4n to 4n + 3, and y is added to
            // alpha, so each pixel's bytes are set from its own position.
            const auto n = static_cast<std::uint32_t>(y * width + x);
            image.StorePixel(
                x, y,
                PixelBGRA{static_cast<std::uint8_t>(4 * n), static_cast<std::uint8_t>(4 * n + 1),
                          static_cast<std::uint8_t>(4 * n + 2),
                          static_cast<std::uint8_t>(4 * n + 3 + y)});
        }
    }
    return image;
}

// The bytes of one pixel in order, one at a time.
std::vector<std::uint8_t> BytesOf(PixelBGRA pixel, PixelOrder order) {
    switch (order) {
        case PixelOrder::Rgba8:
            // The byte layout of each order. Rgb8 has no alpha byte.
            return {pixel.red, pixel.green, pixel.blue, pixel.alpha};
        case PixelOrder::Bgra8:
            return {pixel.blue, pixel.green, pixel.red, pixel.alpha};
        case PixelOrder::Rgb8:
            return {pixel.red, pixel.green, pixel.blue};
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

PixelBGRA PixelOf(const std::uint8_t* bytes, PixelOrder order) {
    switch (order) {
        case PixelOrder::Rgba8:
            return {bytes[2], bytes[1], bytes[0], bytes[3]};
        case PixelOrder::Bgra8:
            return {bytes[0], bytes[1], bytes[2], bytes[3]};
        case PixelOrder::Rgb8:
            // Rgb8 carries no alpha, so the reading side expects alpha 0.
            return {bytes[2], bytes[1], bytes[0], 0};
    }
    return {};
}

TEST(PixelOrder, CopyPixelsToIsPixelByPixelTopRowFirst) {
    const std::int32_t height = 3;
    for (const Order& order : kOrders) {
        for (const std::int32_t width : kWidths) {
            const std::size_t rowBytes = static_cast<std::size_t>(width) * order.bytes;
            // Each width is tried packed and with three bytes of padding after each row.
            for (const std::size_t stride : {rowBytes, rowBytes + 3}) {
                SCOPED_TRACE(testing::Message()
                             << order.name << ", " << width << " wide, stride " << stride);
                const BitmapImage image = Pattern(width, height);
                // The buffer holds stride × height bytes, so the last row's padding is included
                // and must stay untouched too.
                std::vector<std::uint8_t> buffer(stride * height, kUntouched);
                image.CopyPixelsTo(buffer, stride, order.order);

                // The expected buffer places each pixel at y·stride + x·bytes, row 0 first, and
                // leaves padding as kUntouched, so a write into padding or a swapped row fails the
                // comparison.
                std::vector<std::uint8_t> expected(buffer.size(), kUntouched);
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        const std::vector<std::uint8_t> bytes =
                            BytesOf(image.PixelValue(x, y), order.order);
                        std::copy(
                            bytes.begin(), bytes.end(),
                            expected.begin() + static_cast<std::ptrdiff_t>(
                                                   static_cast<std::size_t>(y) * stride +
                                                   static_cast<std::size_t>(x) * order.bytes));
                    }
                }
                EXPECT_EQ(buffer, expected);
            }
        }
    }
}

TEST(PixelOrder, CopyPixelsFromIsPixelByPixelTopRowFirst) {
    const std::int32_t height = 3;
    for (const Order& order : kOrders) {
        for (const std::int32_t width : kWidths) {
            const std::size_t rowBytes = static_cast<std::size_t>(width) * order.bytes;
            for (const std::size_t stride : {rowBytes, rowBytes + 3}) {
                SCOPED_TRACE(testing::Message()
                             << order.name << ", " << width << " wide, stride " << stride);
                std::vector<std::uint8_t> buffer(stride * height);
                for (std::size_t i = 0; i < buffer.size(); ++i)
                    buffer[i] = static_cast<std::uint8_t>(7 * i + 1);
                BitmapImage image;
                ASSERT_TRUE(image.ChangeBitDepth(8));
                ASSERT_TRUE(image.Resize(width, height));
                // The image is resized to the buffer's size beforehand. The copy must keep width
                // and the 8-bit depth.
                ASSERT_TRUE(image.CopyPixelsFrom(buffer, stride, order.order));

                EXPECT_EQ(image.Width(), width);
                EXPECT_EQ(image.BitDepth(), 8);
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        const std::uint8_t* bytes = buffer.data() +
                                                    static_cast<std::size_t>(y) * stride +
                                                    static_cast<std::size_t>(x) * order.bytes;
                        ASSERT_EQ(image.PixelValue(x, y), PixelOf(bytes, order.order))
                            << "pixel " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A buffer or a stride too small for the image: nothing copied either way.
TEST(PixelOrder, BuffersThatCannotHoldThePictureAreRefused) {
    const BitmapImage image = Pattern(5, 4);
    struct Case {
        const char* what;
        std::size_t stride;
        std::size_t size;
    };
    // Bgra8 rows of a 5-wide image are 20 bytes, and the image has 4 rows.
    const std::size_t row = 5 * 4;
    // Second case: stride 28 needs 28·3 + 20 = 104 bytes, and 103 are given. Fourth case: the
    // stride times the three earlier rows overflows size_t, so a size check that wraps would
    // accept it.
    const Case cases[] = {
        {"stride shorter than a row", row - 1, row * 4},
        {"one byte short of the last row", row + 8, (row + 8) * 3 + row - 1},
        {"empty", row, 0},
        {"a stride whose product overflows", ~std::size_t{0} / 2, row * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> buffer(c.size, kUntouched);
        image.CopyPixelsTo(buffer, c.stride, PixelOrder::Bgra8);
        // CopyPixelsTo has no result to test, so refusal shows as an unchanged buffer.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.size, kUntouched));

        // On refusal CopyPixelsFrom returns false and the target keeps the pattern it started
        // with.
        BitmapImage target = Pattern(5, 4);
        EXPECT_FALSE(target.CopyPixelsFrom(buffer, c.stride, PixelOrder::Rgba8));
        for (std::int32_t y = 0; y < 4; ++y) {
            for (std::int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(target.PixelValue(x, y), image.PixelValue(x, y));
        }
    }
    // Exactly the bytes needed, the last row without its padding: taken.
    std::vector<std::uint8_t> exact((row + 8) * 3 + row, kUntouched);
    image.CopyPixelsTo(exact, row + 8, PixelOrder::Bgra8);
    EXPECT_NE(exact.back(), kUntouched);
}

}  // namespace
}  // namespace vantrel
