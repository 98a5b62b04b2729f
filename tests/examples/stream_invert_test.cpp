// examples/stream_invert as a user runs it: its output is what Load, inverting every
// pixel and Save give, at every depth, and a picture far larger than its memory goes
// through in a few MiB.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/build_dir.h"
#include "support/file_bytes.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace vantrel {
namespace {

const std::string kExample = BuiltFile("stream_invert");

// Runs the example on input and output, its messages kept in folder; its exit status.
int RunExample(const std::string& input, const std::string& output, const std::string& folder) {
    return RunTool(kExample, {input, output}, folder).exitCode;
}

PixelBGRA Inverted(PixelBGRA pixel) {
    return {static_cast<std::uint8_t>(255 - pixel.blue),
            static_cast<std::uint8_t>(255 - pixel.green),
            static_cast<std::uint8_t>(255 - pixel.red), pixel.alpha};
}

TEST(StreamInvert, IsLoadInvertSave) {
    TempDir dir;
    const std::string input = dir.Path("in.bmp");
    const std::string output = dir.Path("out.bmp");
    const std::string expected = dir.Path("expected.bmp");
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        // Wide enough at every depth for rows longer than the reader's buffer.
        for (const std::int32_t width : {3, 70000}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << width << " wide");
            BitmapImage image = PictureWithoutBlack(depth, width, 3);
            ASSERT_TRUE(image.Save(input.c_str()));
            ASSERT_EQ(RunExample(input, output, dir.Root()), 0);

            ASSERT_TRUE(image.Load(input.c_str()));
            for (std::int32_t y = 0; y < image.Height(); ++y)
                for (std::int32_t x = 0; x < image.Width(); ++x)
                    image.PixelAt(x, y) = Inverted(image.PixelValue(x, y));
            ASSERT_TRUE(image.Save(expected.c_str()));
            EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(expected));
        }
    }
    EXPECT_EQ(RunExample(dir.Path("absent.bmp"), output, dir.Root()), 1);
}

// Made row by row, so that the test itself stays small too.
PixelBGRA Pattern(std::int32_t x, std::int32_t y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(x ^ y), 0};
}

TEST(StreamInvert, TakesLittleMemoryForALargePicture) {
    constexpr std::int32_t kWidth = 16384;
    constexpr std::int32_t kHeight = 4096;  // 192 MiB at 24 bits
    TempDir dir;
    const std::string input = dir.Path("large.bmp");
    const std::string output = dir.Path("inverted.bmp");
    {
        BmpWriter writer;
        ASSERT_TRUE(writer.Open(input.c_str(), Durability::NoSync));
        BmpDescription picture;
        picture.width = kWidth;
        picture.height = kHeight;
        ASSERT_TRUE(writer.Headers(picture));
        std::vector<PixelBGRA> row(kWidth);
        for (std::int32_t stored = 0; stored < kHeight; ++stored) {
            for (std::int32_t x = 0; x < kWidth; ++x)
                row[static_cast<std::size_t>(x)] = Pattern(x, stored);
            ASSERT_TRUE(writer.Write(PixelRows{stored, 1, 0, kWidth, row.data(), row.size()}));
        }
        ASSERT_TRUE(writer.Finish());
    }

    ASSERT_EQ(RunExample(input, output, dir.Root()), 0);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    const long peakKiB = usage.ru_maxrss;
    RecordProperty("peak_kib", static_cast<int>(peakKiB));
    // The picture is 192 MiB; the example's own buffers are well under 1 MiB. The rest
    // is the program and its runtime (more under the sanitizers).
    EXPECT_LT(peakKiB, 32 * 1024) << "peak " << peakKiB << " KiB";

    BmpReader reader;
    ASSERT_EQ(reader.Open(output.c_str()), LoadOutcome::Loaded);
    std::int64_t wrong = 0;
    std::int64_t seen = 0;
    reader.ReadPixelRows([&](PixelRows& run) {
        for (std::int32_t r = 0; r < run.rows; ++r) {
            for (std::int32_t i = 0; i < run.pixels; ++i, ++seen) {
                const PixelBGRA pixel = run.data[static_cast<std::size_t>(r) * run.stride +
                                                 static_cast<std::size_t>(i)];
                if (pixel != Inverted(Pattern(run.firstPixel + i, run.firstRow + r))) ++wrong;
            }
        }
    });
    EXPECT_EQ(seen, std::int64_t{kWidth} * kHeight);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vantrel
