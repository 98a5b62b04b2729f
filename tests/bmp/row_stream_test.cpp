// The public row stream against Load and Save: the same pixels, the same bytes, in runs
// of whole rows and in pieces of long ones, from paths and from streams of unknown length.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bmp/layout.h"
#include "support/bmp_builder.h"
#include "support/fifo_feeder.h"
#include "support/file_bytes.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace vantrel {
namespace {

// Buffers smaller than a row make the reader hand out a row in pieces, each with its own
// firstPixel.
constexpr std::size_t kPieces = 12;  // smaller than any row below but the narrowest

// Saves image at path and returns the file's bytes.
std::vector<std::uint8_t> Saved(BitmapImage& image, const std::string& path) {
    // The bytes Save writes serve as the reference the streamed copies are compared with.
    EXPECT_TRUE(image.Save(path.c_str()));
    return ReadFileBytes(path);
}

// What Load and then Save make of the file at from.
std::vector<std::uint8_t> LoadedAndSaved(const std::string& from, const std::string& to) {
    // Load and then Save gives the file a streamed copy of the same source must equal byte for
    // byte.
    BitmapImage image;
    EXPECT_TRUE(image.Load(from.c_str()));
    return Saved(image, to);
}

// Streams the rows of reader (already open) into a file at path as pixels or as stored
// bytes; checks that every run carries on where the last stopped.
template <typename Run>
std::vector<std::uint8_t> Copy(BmpReader& reader, const std::string& path, std::size_t bufferBytes,
                               std::vector<Run>* runs = nullptr) {
    // Calls follow the order the writer needs: Open, Headers from the reader's description, one
    // Write per run as the reader delivers it, then Finish.
    BmpWriter writer;
    EXPECT_TRUE(writer.Open(path.c_str(), Durability::NoSync));
    EXPECT_TRUE(writer.Headers(reader.Description()));
    // Recorded runs are used only for their position and presence fields later.
    const auto take = [&](Run& run) {
        EXPECT_TRUE(writer.Write(run)) << "row " << run.firstRow << " pixel " << run.firstPixel;
        if (runs != nullptr) runs->push_back(run);
    };
    LoadOutcome outcome;
    // if constexpr picks the read call at compile time, so each Run type needs to fit only its own
    // branch.
    if constexpr (std::is_same_v<Run, PixelRows>) {
        outcome = reader.ReadPixelRows(take, bufferBytes);
    } else {
        outcome = reader.ReadStoredRows(take, bufferBytes);
    }
    EXPECT_EQ(outcome, LoadOutcome::Loaded);
    // Starting at -1 means the check that it is 0 shows Finish actually wrote it.
    int error = -1;
    EXPECT_TRUE(writer.Finish(&error));
    EXPECT_EQ(error, 0);
    return ReadFileBytes(path);
}

// A fresh reader is opened on the path for each copy, because a reader's rows can be read only
// once (see ReaderStages).
template <typename Run>
std::vector<std::uint8_t> CopyFile(const std::string& from, const std::string& to,
                                   std::size_t bufferBytes) {
    BmpReader reader;
    EXPECT_EQ(reader.Open(from.c_str()), LoadOutcome::Loaded);
    return Copy<Run>(reader, to, bufferBytes);
}

// Narrow and wide rows at each depth: widths such as 300 and 700 (88 bytes at 1 bit) exceed both
// the 64-byte and the 12-byte buffers.
struct Shape {
    std::int32_t depth, width;
};
const Shape kShapes[] = {{1, 1},   {1, 37},  {1, 700},  {4, 37}, {4, 300},  {8, 5},
                         {8, 300}, {16, 37}, {16, 300}, {24, 5}, {24, 300}, {32, 37}};

// For each shape and buffer size: the pixel copy equals Load plus Save, runs fit the buffer, every
// streamed pixel equals Load's, and the stored copy equals Save's file.
TEST(RowStream, PixelsAreLoadsAndCopiesAreSaves) {
    TempDir dir;
    const std::string source = dir.Path("source.bmp");
    for (const Shape& shape : kShapes) {
        for (const std::size_t buffer : {DefaultRowBufferBytes, std::size_t{64}, kPieces}) {
            SCOPED_TRACE(testing::Message()
                         << shape.depth << " bits, " << shape.width << " wide, buffer " << buffer);
            BitmapImage image = PictureWithoutBlack(shape.depth, shape.width, 7);
            const std::vector<std::uint8_t> stored = Saved(image, source);
            BitmapImage loaded;
            ASSERT_TRUE(loaded.Load(source.c_str()));

            BmpReader reader;
            ASSERT_EQ(reader.Open(source.c_str()), LoadOutcome::Loaded);
            EXPECT_EQ(reader.Width(), shape.width);
            EXPECT_EQ(reader.Height(), 7);
            EXPECT_EQ(reader.Depth(), shape.depth);
            std::vector<PixelRows> runs;
            const auto copied = Copy<PixelRows>(reader, dir.Path("pixels.bmp"), buffer, &runs);
            EXPECT_EQ(copied, LoadedAndSaved(source, dir.Path("resaved.bmp")));
            // Runs stay within the buffer, and their pixels are Load's.
            for (const PixelRows& run : runs) {
                // The limit never drops below 8 pixels, so with kPieces the bound is max(12, 8 *
                // sizeof(PixelBGRA)).
                EXPECT_LE(static_cast<std::size_t>(run.rows * run.pixels) * sizeof(PixelBGRA),
                          std::max<std::size_t>(buffer, 8 * sizeof(PixelBGRA)));
            }

            BmpReader again;
            ASSERT_EQ(again.Open(source.c_str()), LoadOutcome::Loaded);
            std::int32_t compared = 0;
            again.ReadPixelRows(
                [&](PixelRows& run) {
                    for (std::int32_t r = 0; r < run.rows; ++r) {
                        // Run rows count from the file's first stored row, the bottom of the
                        // image: with height 7, row 0 is y 6.
                        const std::int32_t y = 6 - (run.firstRow + r);
                        for (std::int32_t i = 0; i < run.pixels; ++i, ++compared) {
                            // Within a run, row r starts stride pixels after row r - 1.
                            ASSERT_EQ(run.data[static_cast<std::size_t>(r) * run.stride +
                                               static_cast<std::size_t>(i)],
                                      loaded.PixelValue(run.firstPixel + i, y));
                        }
                    }
                },
                buffer);
            // The total must be width × 7, so the runs skip no pixel.
            EXPECT_EQ(compared, shape.width * 7);

            // Copying stored bytes without converting them reproduces Save's original file
            // exactly.
            EXPECT_EQ(CopyFile<StoredRows>(source, dir.Path("stored.bmp"), buffer), stored);
        }
    }
}

TEST(RowStream, ShortFilesEndInWhiteRowsAsLoadGivesThem) {
    TempDir dir;
    const std::string source = dir.Path("short.bmp");
    for (const std::int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const std::size_t buffer : {DefaultRowBufferBytes, kPieces}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, buffer " << buffer);
            BitmapImage image = PictureWithoutBlack(depth, 37, 6);
            std::vector<std::uint8_t> bytes = Saved(image, source);
            // The 32-bit value at byte 10 of the file header is the offset of the first stored
            // row. Cutting at that offset plus 2.5 rows leaves rows 0 and 1 whole and row 2 half.
            const auto rowSize = static_cast<std::size_t>(PaddedRowSize(37, depth));
            const std::size_t rowsAt = LoadLittleEndian32(bytes.data() + 10);
            bytes.resize(rowsAt + 2 * rowSize + rowSize / 2);  // two and a half rows
            WriteFileBytes(source, bytes);

            const std::vector<std::uint8_t> resaved =
                LoadedAndSaved(source, dir.Path("resaved.bmp"));
            // Truncated input still gives a pixel copy equal to what Load then Save make of it.
            EXPECT_EQ(CopyFile<PixelRows>(source, dir.Path("pixels.bmp"), buffer), resaved);
            // Missing rows come as the stored form of Load's white: copied as they come,
            // they are what Save writes for it. (16-bit rows are never missing, and Load
            // and Save drop green's lowest bit of the 5-6-5 values that they hold.)
            if (depth != 16) {
                EXPECT_EQ(CopyFile<StoredRows>(source, dir.Path("stored.bmp"), buffer), resaved);
            }

            BmpReader reader;
            ASSERT_EQ(reader.Open(source.c_str()), LoadOutcome::Loaded);
            reader.ReadStoredRows(
                [&](StoredRows& run) {
                    for (std::int32_t r = 0; r < run.rows; ++r) {
                        const std::int32_t row = run.firstRow + r;
                        // 16-bit rows are always there; other rows end where the file does.
                        EXPECT_EQ(run.present, depth == 16 || row < 2) << "row " << row;
                        // Present rows are covered by the file comparisons above; only missing
                        // rows are checked against Save's bytes here.
                        if (run.present) continue;
                        const std::uint8_t* data =
                            run.data + static_cast<std::size_t>(r) * run.stride;
                        // from and count are the byte range of the piece within its row. For
                        // example, at 4 bits with firstPixel 24 and 13 pixels, from is 12 and
                        // count is (52 + 7) / 8 = 7.
                        const auto from = static_cast<std::size_t>(
                            static_cast<std::int64_t>(run.firstPixel) * depth / 8);
                        const auto count = static_cast<std::size_t>(
                            (static_cast<std::int64_t>(run.pixels) * depth + 7) / 8);
                        // The same range of the same row in the file Save wrote after Load.
                        const std::uint8_t* saved = resaved.data() + rowsAt +
                                                    static_cast<std::size_t>(row) * rowSize + from;
                        EXPECT_EQ(std::vector<std::uint8_t>(data, data + count),
                                  std::vector<std::uint8_t>(saved, saved + count))
                            << "row " << row;
                    }
                },
                buffer);
        }
    }
}

// A stream of unknown length (a pipe, or a FILE* without a path) cannot have a long row
// taken back, so such rows come whole, not in pieces; the result stays Load's.
TEST(RowStream, LongRowsFromAStreamComeWhole) {
    TempDir dir;
    const std::string source = dir.Path("wide.bmp");
    BitmapImage image = PictureWithoutBlack(24, 300, 5);
    std::vector<std::uint8_t> bytes = Saved(image, source);
    // A 300-pixel 24-bit row is 900 bytes, so removing 100 bytes shortens only the last of the 5
    // rows.
    bytes.resize(bytes.size() - 100);  // the last row cut short
    WriteFileBytes(source, bytes);

    // Through a FIFO, whose length nobody knows: a regular file opened as a stream has
    // its length from the descriptor.
    BmpReader reader;
    {
        // The reader is opened from a FILE* on the FIFO, so it has no path and no length to work
        // from.
        const FifoFeeder feeder(dir.Path("fifo"), bytes);
        ASSERT_EQ(reader.Open(std::fopen(dir.Path("fifo").c_str(), "rb")), LoadOutcome::Loaded);
    }
    std::vector<StoredRows> runs;
    const std::string output = dir.Path("copy.bmp");
    Copy<StoredRows>(reader, output, kPieces, &runs);
    // Even with a 12-byte buffer, each of the 5 rows comes as one whole run.
    ASSERT_EQ(runs.size(), 5u);
    for (const StoredRows& run : runs) {
        EXPECT_EQ(run.firstPixel, 0);
        EXPECT_EQ(run.pixels, 300);
        // Rows 0 to 3 are in the stream, and row 4, the cut one, is not.
        EXPECT_EQ(run.present, run.firstRow < 4);
    }

    BmpReader pixels;
    // The same file opened as a stream on a regular file; the pixel copy still equals Load plus
    // Save, overwriting the earlier output.
    ASSERT_EQ(pixels.Open(std::fopen(source.c_str(), "rb")), LoadOutcome::Loaded);
    EXPECT_EQ(Copy<PixelRows>(pixels, output, kPieces),
              LoadedAndSaved(source, dir.Path("resaved.bmp")));
}

// A reader's rows can be read only once. A failed Open leaves it with nothing to read, and every
// failure leaves a std::error_code in Error().
TEST(RowStream, ReaderStages) {
    TempDir dir;
    const std::string path = dir.Path("in.bmp");
    BitmapImage image = PictureWithoutBlack(8, 3, 2);
    Saved(image, path);
    const auto ignore = [](PixelRows&) {};

    BmpReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), LoadOutcome::Loaded);
    // At 8 bits the description carries the full 256-entry palette.
    EXPECT_EQ(reader.Description().palette.size(), 256u);
    EXPECT_EQ(reader.ReadPixelRows(ignore), LoadOutcome::Loaded);
    EXPECT_FALSE(reader.Error());
    // A second read after all rows were consumed fails and reports WrongOrder.
    EXPECT_EQ(reader.ReadPixelRows(ignore), LoadOutcome::CannotOpen) << "the rows are gone";
    EXPECT_EQ(reader.Error(), RowStreamError::WrongOrder);

    // Two bytes that do not start a BMP. The LoadOutcome also serves as the error, with matching
    // words.
    WriteFileBytes(path, {'P', '6'});
    EXPECT_EQ(reader.Open(path.c_str()), LoadOutcome::NotBmp);
    EXPECT_EQ(reader.Error(), LoadOutcome::NotBmp);
    EXPECT_EQ(reader.Error().message(), DescribeLoadOutcome(LoadOutcome::NotBmp));
    // After the failed Open the earlier file is no longer readable: reading reports NotOpen.
    EXPECT_EQ(reader.ReadStoredRows([](StoredRows&) {}), LoadOutcome::CannotOpen);
    EXPECT_EQ(reader.Error(), RowStreamError::NotOpen);
    // A missing file reports the system's reason, so it compares equal to std::errc.
    EXPECT_EQ(reader.Open(std::filesystem::path(dir.Path("absent.bmp"))), LoadOutcome::CannotOpen);
    EXPECT_EQ(reader.Error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(reader.Open(static_cast<std::FILE*>(nullptr)), LoadOutcome::CannotOpen);
    EXPECT_EQ(reader.Error().category(), std::generic_category());
}

// Stored rows in a caller's buffer, laid out as a file holds them but with junk in the
// padding: the file gets zero padding all the same.
TEST(RowStream, WriterPadsStoredRowsItself) {
    TempDir dir;
    BitmapImage image = PictureWithoutBlack(8, 5, 3);  // 5 bytes a row, 3 of padding
    const std::vector<std::uint8_t> expected = Saved(image, dir.Path("saved.bmp"));
    // The file ends with its pixel rows, so its last 24 bytes are the three 8-byte stored rows.
    std::vector<std::uint8_t> rows(expected.end() - 3 * 8, expected.end());
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t pad = 5; pad < 8; ++pad)
            rows[row * 8 + pad] = 0xEE;

    BmpReader reader;
    ASSERT_EQ(reader.Open(dir.Path("saved.bmp").c_str()), LoadOutcome::Loaded);
    const std::string path = dir.Path("written.bmp");
    BmpWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str()));
    ASSERT_TRUE(writer.Headers(reader.Description()));
    // Rows 0 and 1 go in one run and row 2 in a second run that starts 16 bytes in; both use a
    // stride of 8.
    StoredRows first{0, 2, 0, 5, rows.data(), 8, true, true};
    StoredRows last{2, 1, 0, 5, rows.data() + 16, 8, true, true};
    EXPECT_TRUE(writer.Write(first));
    EXPECT_TRUE(writer.Write(last));
    EXPECT_TRUE(writer.Finish());
    // The 0xEE padding does not reach the file: the writer writes zero padding, as Save does.
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(RowStream, WriterIntoACallersStream) {
    TempDir dir;
    BitmapImage image = PictureWithoutBlack(4, 9, 4);
    const std::string saved = dir.Path("saved.bmp");
    Saved(image, saved);
    const std::string path = dir.Path("stream.bmp");
    // The caller opens the stream and closes it after Finish.
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    BmpReader reader;
    ASSERT_EQ(reader.Open(saved.c_str()), LoadOutcome::Loaded);
    BmpWriter writer;
    // The result of this Open is not checked here; Headers failing below would show a problem.
    writer.Open(stream, Durability::NoSync);
    ASSERT_TRUE(writer.Headers(reader.Description()));
    reader.ReadStoredRows([&](StoredRows& run) { EXPECT_TRUE(writer.Write(run)); });
    EXPECT_TRUE(writer.Finish());
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(saved));
}

// Each description breaks a rule a file must keep: depth 2, a zero or negative size, 32768 × 8193
// pixels (just over 2^28), 3 colours at 8 bits, or a palette at 24 bits.
TEST(RowStream, WriterRefusesWhatNoFileCanHold) {
    const auto described = [](std::int32_t depth, std::int32_t width, std::int32_t height,
                              std::size_t colours) {
        BmpDescription picture;
        picture.depth = depth;
        picture.width = width;
        picture.height = height;
        picture.palette.assign(colours, PixelBGRA{1, 2, 3, 0});
        return picture;
    };
    struct Case {
        const char* what;
        BmpDescription picture;
    };
    const Case cases[] = {
        {"depth 2", described(2, 4, 4, 0)},
        {"width 0", described(24, 0, 4, 0)},
        {"height 0", described(24, 4, 0, 0)},
        {"negative height", described(24, 4, -4, 0)},
        {"too many pixels", described(8, 1 << 15, (1 << 13) + 1, 0)},
        {"3 colours at 8 bits", described(8, 4, 4, 3)},
        {"a palette at 24 bits", described(24, 4, 4, 256)},
    };
    TempDir dir;
    const std::string path = dir.Path("never.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        // Open succeeded, yet after the refused Headers no file appears at path, and Finish fails
        // with EINVAL.
        EXPECT_FALSE(writer.Headers(c.picture));
        EXPECT_EQ(writer.Error(), RowStreamError::BadDescription);
        int error = 0;
        EXPECT_FALSE(writer.Finish(&error));
        EXPECT_EQ(error, EINVAL);
        EXPECT_EQ(writer.Error(), RowStreamError::BadDescription) << "the first reason stays";
        EXPECT_FALSE(std::filesystem::exists(path));
        // The temporary goes with the failed Finish, while the writer still exists.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
    }
}

// A 1-bit, 20-pixel-wide, 3-row picture. Each run's pixels are 20 to a row in one shared buffer.
TEST(RowStream, WriterRefusesRunsOutOfOrderAndMissingRows) {
    TempDir dir;
    const std::string path = dir.Path("never.bmp");
    BmpDescription picture;
    picture.depth = 1;
    picture.width = 20;
    picture.height = 3;
    std::vector<PixelBGRA> pixels(60);
    const auto run = [&](std::int32_t row, std::int32_t rows, std::int32_t first,
                         std::int32_t count) {
        // Runs differ only in position: first row, row count, first pixel and pixel count.
        return PixelRows{row, rows, first, count, pixels.data(), 20, true, true};
    };
    // The last run of each case is the one refused, if any is.
    struct Case {
        const char* what;
        std::vector<PixelRows> runs;
        RowStreamError reason;
    };
    const Case cases[] = {
        {"a row skipped", {run(0, 1, 0, 20), run(2, 1, 0, 20)}, RowStreamError::BadRun},
        {"a row twice", {run(0, 2, 0, 20), run(1, 2, 0, 20)}, RowStreamError::BadRun},
        {"a piece ending inside a byte", {run(0, 1, 0, 3)}, RowStreamError::BadRun},
        {"several rows, not whole", {run(0, 2, 0, 16)}, RowStreamError::BadRun},
        {"a piece skipping pixels", {run(0, 1, 0, 8), run(0, 1, 16, 4)}, RowStreamError::BadRun},
        {"past the last row", {run(0, 3, 0, 20), run(3, 1, 0, 20)}, RowStreamError::BadRun},
        {"a row missing", {run(0, 2, 0, 20)}, RowStreamError::MissingRows},
        {"a piece missing", {run(0, 2, 0, 20), run(2, 1, 0, 8)}, RowStreamError::MissingRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        ASSERT_TRUE(writer.Headers(picture));
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // In BadRun cases only the last run is refused. MissingRows cases accept every run,
            // and the gap shows only at Finish.
            const bool refused = i + 1 == c.runs.size() && c.reason == RowStreamError::BadRun;
            EXPECT_NE(writer.Write(c.runs[i]), refused) << "run " << i;
        }
        // Said at the call that failed, and kept.
        if (c.reason == RowStreamError::BadRun) {
            EXPECT_EQ(writer.Error(), c.reason);
        }
        int error = 0;
        // Every case ends in a failed Finish with EINVAL, whichever reason is kept.
        EXPECT_FALSE(writer.Finish(&error));
        EXPECT_EQ(error, EINVAL);
        EXPECT_EQ(writer.Error(), c.reason) << writer.Error().message();
        EXPECT_FALSE(std::filesystem::exists(path));
        // The temporary goes with the failed Finish, while the writer still exists.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
    }
}

// Calls out of their turn say so at once; a failed write gives the system's reason.
TEST(RowStream, WriterSaysWhyAtTheCallThatFails) {
    TempDir dir;
    BmpDescription picture;
    picture.width = 4;
    picture.height = 2;
    std::vector<PixelBGRA> pixels(8);
    // One run holding both 4-pixel rows, stride 4.
    const PixelRows rows{0, 2, 0, 4, pixels.data(), 4, true, true};

    // A writer that was never opened fails Headers with NotOpen, and Finish gives EBADF.
    BmpWriter unopened;
    EXPECT_FALSE(unopened.Error());
    EXPECT_FALSE(unopened.Headers(picture));
    EXPECT_EQ(unopened.Error(), RowStreamError::NotOpen);
    int error = 0;
    EXPECT_FALSE(unopened.Finish(&error));
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(unopened.Error(), RowStreamError::NotOpen);

    BmpWriter early;
    ASSERT_TRUE(early.Open(std::filesystem::path(dir.Path("early.bmp"))));
    // Write before Headers is out of turn.
    EXPECT_FALSE(early.Write(rows));
    EXPECT_EQ(early.Error(), RowStreamError::WrongOrder);

    BmpWriter twice;
    ASSERT_TRUE(twice.Open(dir.Path("twice.bmp").c_str()));
    ASSERT_TRUE(twice.Headers(picture));
    EXPECT_FALSE(twice.Headers(picture));
    EXPECT_EQ(twice.Error(), RowStreamError::WrongOrder);

    BmpWriter nowhere;
    // The parent directory does not exist, so Open itself fails with the system's reason.
    EXPECT_FALSE(nowhere.Open(std::filesystem::path(dir.Path("missing")) / "out.bmp"));
    EXPECT_EQ(nowhere.Error(), std::errc::no_such_file_or_directory);

    // Only where the device exists; writing to it reports no space.
    if (std::filesystem::exists("/dev/full")) {
        BmpWriter full;
        ASSERT_TRUE(full.Open("/dev/full"));
        // Small enough to wait in the stream's buffer: the failure shows at Finish.
        ASSERT_TRUE(full.Headers(picture));
        ASSERT_TRUE(full.Write(rows));
        EXPECT_FALSE(full.Finish(&error));
        EXPECT_EQ(error, ENOSPC);
        EXPECT_EQ(full.Error(), std::errc::no_space_on_device);
    }
}

// Both enums convert to std::error_code in their own named categories, with fixed messages.
TEST(RowStream, ReasonsHaveWordsAndCategories) {
    const std::error_code refusal = LoadOutcome::TopDown;
    EXPECT_EQ(refusal.category(), BmpCategory());
    EXPECT_STREQ(refusal.category().name(), "vantrel.bmp");
    EXPECT_EQ(refusal.message(), "top-down rows are not supported");
    const std::error_code misuse = RowStreamError::MissingRows;
    EXPECT_EQ(misuse.category(), RowStreamCategory());
    EXPECT_STREQ(misuse.category().name(), "vantrel.rows");
    EXPECT_EQ(misuse.message(), "rows are missing");
    // The same number in the generic category is a different error.
    EXPECT_NE(misuse, std::error_code(static_cast<int>(RowStreamError::MissingRows),
                                      std::generic_category()));
    // Loaded converts to a zero code, which tests false.
    EXPECT_FALSE(make_error_code(LoadOutcome::Loaded));
}

}  // namespace
}  // namespace vantrel
