// The streaming corner job against the library's way, Load -> MaskCorners -> Save: for
// every kind of file the reader meets, the same result and byte for byte the same output.
#include "corner_job/corner_job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bmp/layout.h"
#include "bmp/row_reader.h"
#include "support/bmp_builder.h"
#include "support/fifo_feeder.h"
#include "support/file_bytes.h"
#include "support/loop_mount.h"
#include "support/output_mapping.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vantrel {
namespace {

// Deterministic bytes, different for every file.
class Bytes {
  public:
    explicit Bytes(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    std::uint8_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state_ >> 16);
    }

  private:
    std::uint32_t state_;
};

struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// A picture of random rows (their padding too) at depth, with a full colour table of
// random colours at 1, 4 and 8 bits.
BmpBuilder Picture(std::int32_t width, std::int32_t height, std::uint16_t depth,
                   std::uint32_t seed) {
    Bytes random(seed);
    BmpBuilder file(width, height, depth);
    file.info.biXPelsPerMeter = 2835;
    file.info.biYPelsPerMeter = 0;
    if (IsIndexedDepth(depth)) {
        for (std::uint32_t i = 0; i < (1u << depth); ++i)
            file.Colour(random.Next(), random.Next(), random.Next(), random.Next());
    }
    file.rows.resize(static_cast<std::size_t>(PaddedRowSize(width, depth)) *
                     static_cast<std::size_t>(height));
    for (std::uint8_t& byte : file.rows)
        byte = random.Next();
    return file;
}

// The picture with every padding byte and every bit past a row's last pixel 0, as a
// writer leaves them.
BmpBuilder CleanTails(BmpBuilder file) {
    const auto width = static_cast<std::uint64_t>(file.info.biWidth);
    const std::int32_t depth = file.info.biBitCount;
    const auto rowSize = static_cast<std::size_t>(PaddedRowSize(file.info.biWidth, depth));
    const auto bits = width * static_cast<std::uint64_t>(depth);
    for (std::size_t start = 0; start + rowSize <= file.rows.size(); start += rowSize) {
        for (std::size_t at = static_cast<std::size_t>(bits / 8); at < rowSize; ++at) {
            const auto used = static_cast<unsigned>(
                at == bits / 8 ? bits % 8 : 0);  // the last pixel byte keeps its pixels' bits
            file.rows[start + at] &= static_cast<std::uint8_t>(0xFF00u >> used);
        }
    }
    return file;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const auto add = [&cases](std::string name, std::vector<std::uint8_t> bytes) {
        cases.push_back(Case{std::move(name), std::move(bytes)});
    };
    const std::uint16_t depths[] = {1, 4, 8, 16, 24, 32};
    std::uint32_t seed = 1;
    for (const std::uint16_t depth : depths) {
        const std::string at = " at " + std::to_string(depth) + " bits";
        // Smaller than the corners, at their edge, and large enough for four apart.
        const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1},  {41, 41}, {42, 42}, {1, 82},
                                                               {82, 1}, {97, 83}, {13, 200}};
        for (const auto& [w, h] : sizes)
            add(std::to_string(w) + " x " + std::to_string(h) + at,
                Picture(w, h, depth, seed++).Bytes());

        // Rows longer than one piece of the job: cut into pieces, and when cut short,
        // the whole row white (or, at 16 bits, the last value repeated).
        const auto wide = static_cast<std::int32_t>(DefaultRowBufferBytes * 8 / depth + 37);
        const BmpBuilder longRows = Picture(wide, 3, depth, seed++);
        const std::vector<std::uint8_t> whole = longRows.Bytes();
        const std::size_t rowsAt = whole.size() - longRows.rows.size();
        const auto rowSize = static_cast<std::size_t>(PaddedRowSize(wide, depth));
        add("rows longer than a piece" + at, whole);
        add("rows longer than a piece, cut in the second piece of row 1" + at,
            Cut(whole, rowsAt + rowSize + DefaultRowBufferBytes + 5));
        add("rows longer than a piece, cut in the last row's padding" + at,
            Cut(whole, whole.size() - 1));

        // Rows of a page or more, which the job may leave where they are and copy: with
        // random tails (padding, bits past the last pixel), with clean ones, cut short, and
        // with bytes after the rows.
        const auto pageWide = static_cast<std::int32_t>(4096 * 8 / depth + 3);
        const BmpBuilder pageRows = Picture(pageWide, 90, depth, seed++);
        add("rows of a page, random tails" + at, pageRows.Bytes());
        const std::vector<std::uint8_t> clean = CleanTails(pageRows).Bytes();
        add("rows of a page, clean tails" + at, clean);
        const std::size_t pageRowSize = static_cast<std::size_t>(PaddedRowSize(pageWide, depth));
        add("rows of a page, cut in row 60" + at,
            Cut(clean, clean.size() - pageRows.rows.size() + 60 * pageRowSize + 7));
        std::vector<std::uint8_t> longer = clean;
        longer.insert(longer.end(), 5000, 0x77);
        add("rows of a page, bytes after the rows" + at, longer);

        // Pixel data that ends early: without rows, inside the first row, at a row's end,
        // one byte short.
        const BmpBuilder cut = Picture(45, 50, depth, seed++);
        const std::vector<std::uint8_t> full = cut.Bytes();
        const std::size_t start = full.size() - cut.rows.size();
        const std::size_t row = static_cast<std::size_t>(PaddedRowSize(45, depth));
        add("no pixel data" + at, Cut(full, start));
        add("cut inside the first row" + at, Cut(full, start + row / 2 + 1));
        add("cut at the end of row 7" + at, Cut(full, start + 7 * row));
        add("one byte short" + at, Cut(full, full.size() - 1));
        add("cut in the headers" + at, Cut(full, 30));

        // A larger info header and a gap before the rows.
        BmpBuilder larger = Picture(50, 47, depth, seed++);
        larger.info.biSize = 124;
        larger.gap.assign(9, 0x5A);
        add("124-byte info header and a gap" + at, larger.Bytes());
        BmpBuilder offset = Picture(45, 44, depth, seed++);
        offset.fixedOffBits =
            static_cast<std::uint32_t>(offset.Bytes().size() - offset.rows.size() + 6);
        add("bfOffBits past the end of the table" + at, offset.Bytes());
    }

    // Colour tables: short, long, none at all, without black, repeated colours, and
    // entries the file cuts short.
    for (const std::uint16_t depth : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}}) {
        const std::string at = " at " + std::to_string(depth) + " bits";
        BmpBuilder shortTable = Picture(60, 50, depth, seed++);
        shortTable.colourTable.resize(shortTable.colourTable.size() / 2 + 1);
        add("short colour table" + at, shortTable.Bytes());
        BmpBuilder longTable = Picture(60, 50, depth, seed++);
        for (int i = 0; i < 7; ++i)
            longTable.Colour(1, 2, 3, 4);
        add("long colour table" + at, longTable.Bytes());
        BmpBuilder noTable = Picture(60, 50, depth, seed++);
        noTable.colourTable.clear();
        add("no colour table" + at, noTable.Bytes());
        BmpBuilder noBlack = Picture(60, 50, depth, seed++);
        for (PixelBGRA& entry : noBlack.colourTable)
            entry = PixelBGRA{static_cast<std::uint8_t>(entry.blue | 0x80), entry.green,
                              static_cast<std::uint8_t>(entry.red | 0x40), entry.alpha};
        add("palette without black" + at, noBlack.Bytes());
        BmpBuilder repeated = Picture(60, 50, depth, seed++);
        for (std::size_t i = 0; i < repeated.colourTable.size(); ++i)
            repeated.colourTable[i] = repeated.colourTable[i % 2 == 0 ? 0 : i / 3];
        add("palette with repeated colours" + at, repeated.Bytes());
        const BmpBuilder cutTable = Picture(60, 50, depth, seed++);
        add("file ends inside the colour table" + at, Cut(cutTable.Bytes(), HeadersSize + 5));
    }

    // 16-bit masks: the 5-6-5 ones, narrow ones, ones across both bytes, ones the file
    // cuts short; and a mask block inside a larger header.
    const std::vector<std::uint32_t> maskSets[] = {{0xF800, 0x07E0, 0x001F},
                                                   {0x00E0, 0x000F, 0x7000},
                                                   {0x0FF0, 0xFFFF, 0x0180},
                                                   {0, 0xFFFF0000u, 0x1}};
    for (const std::vector<std::uint32_t>& masks : maskSets) {
        BmpBuilder file = Picture(85, 84, 16, seed++);
        file.info.biCompression = CompressionBitfields;
        file.masks = masks;
        add("16-bit masks " + std::to_string(masks[0]) + " " + std::to_string(masks[1]),
            file.Bytes());
        file.info.biSize = 108;
        add("16-bit masks in a 108-byte header " + std::to_string(masks[0]), file.Bytes());
    }
    add("16-bit masks cut short", Cut(
                                      [&] {
                                          BmpBuilder file = Picture(5, 5, 16, seed++);
                                          file.info.biCompression = CompressionBitfields;
                                          file.masks = {0xF800, 0x07E0, 0x001F};
                                          return file.Bytes();
                                      }(),
                                      HeadersSize + 6));

    // Every refusal.
    const auto refused = [&](std::string name, const std::function<void(BmpBuilder&)>& change) {
        BmpBuilder file = Picture(50, 50, 24, seed++);
        change(file);
        add("refused: " + name, file.Bytes());
    };
    refused("not BM", [](BmpBuilder& f) { f.file.bfType = 0x4D43; });
    refused("12-byte OS/2 header", [](BmpBuilder& f) { f.info.biSize = 12; });
    refused("RLE8", [](BmpBuilder& f) { f.info.biCompression = 1; });
    refused("RLE4", [](BmpBuilder& f) { f.info.biCompression = 2; });
    refused("JPEG", [](BmpBuilder& f) { f.info.biCompression = 4; });
    refused("bit fields at 24 bits", [](BmpBuilder& f) { f.info.biCompression = 3; });
    refused("depth 2", [](BmpBuilder& f) { f.info.biBitCount = 2; });
    refused("depth 0", [](BmpBuilder& f) { f.info.biBitCount = 0; });
    refused("width 0", [](BmpBuilder& f) { f.info.biWidth = 0; });
    refused("width -3", [](BmpBuilder& f) { f.info.biWidth = -3; });
    refused("height 0", [](BmpBuilder& f) { f.info.biHeight = 0; });
    refused("top-down", [](BmpBuilder& f) { f.info.biHeight = -50; });
    refused("one pixel past MaxPixelCount", [](BmpBuilder& f) {
        f.info.biWidth = 16385;
        f.info.biHeight = 16384;
    });
    add("empty file", {});
    add("one byte", {0x42});
    add("signature only", {0x42, 0x4D});
    return cases;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void ExpectSameResult(const CornerJobResult& streamed, const CornerJobResult& library) {
    EXPECT_EQ(streamed.loadOutcome, library.loadOutcome);
    EXPECT_EQ(streamed.loadError, library.loadError);
    EXPECT_EQ(streamed.saved, library.saved);
    EXPECT_EQ(streamed.saveError, library.saveError);
    EXPECT_EQ(streamed.width, library.width);
    EXPECT_EQ(streamed.height, library.height);
    EXPECT_EQ(streamed.bitDepth, library.bitDepth);
}

CornerJobResult RunJob(bool streamed, const std::string& in, const char* out) {
    const std::function<const char*()> output = [out]() { return out; };
    return streamed ? RunCornerJob(in.c_str(), output)
                    : RunCornerJobThroughImage(in.c_str(), output);
}

// The job's output written through a map of it (every output mapped where the file
// system can take it) and through the writes it falls back to: the same bytes either way.
// The library's output, the reference, is written.
class CornerJobWrites : public testing::TestWithParam<OutputMapping> {
  protected:
    void SetUp() override {
        if (GetParam() != OutputMapping::Never && !MapsOutputIn(dir.Root(), GetParam()))
            GTEST_SKIP() << "outputs are not mapped on the test folder's file system";
    }

    // The library's way, written.
    CornerJobResult Reference(const std::string& in, const std::string& out,
                              Forms forms = Forms::Strict) {
        const ScopedOutputMapping written(OutputMapping::Never);
        return RunCornerJobThroughImage(
            in.c_str(), [&out]() { return out.c_str(); }, forms);
    }

    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Output, CornerJobWrites,
                         testing::Values(OutputMapping::WhereSafe, OutputMapping::Never), NameOf);

TEST_P(CornerJobWrites, StreamsTheSameBytesAsLoadMaskCornersSave) {
    const std::string input = dir.Path("in.bmp");
    const std::string streamedOut = dir.Path("streamed.bmp");
    const std::string libraryOut = dir.Path("library.bmp");
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(input, c.bytes);
        std::filesystem::remove(libraryOut);
        const CornerJobResult library = Reference(input, libraryOut);
        const std::vector<std::uint8_t> expected = ReadFileBytes(libraryOut);
        const ScopedOutputMapping chosen(GetParam());
        // The job's own pieces, and pieces of a few pixels, so that every row goes in pieces.
        for (const std::size_t pieceBytes : {DefaultRowBufferBytes, std::size_t{36}}) {
            SCOPED_TRACE(testing::Message() << "pieces of " << pieceBytes << " bytes");
            std::filesystem::remove(streamedOut);
            const CornerJobResult streamed = RunCornerJob(
                input.c_str(), [&streamedOut]() { return streamedOut.c_str(); }, pieceBytes);
            ExpectSameResult(streamed, library);
            ASSERT_EQ(Exists(streamedOut), Exists(libraryOut));
            EXPECT_EQ(Exists(streamedOut), library.loadOutcome == LoadOutcome::Loaded);
            if (Exists(libraryOut)) {
                ASSERT_TRUE(ReadFileBytes(streamedOut) == expected);
            }
        }
    }
}

// A file system too small for the output: the job and Save are refused with ENOSPC before
// the target changes, and no temporary is left. Mapped, the reservation fails before a
// byte is written; written, a write fails. Needs root (a tmpfs of its own).
TEST_P(CornerJobWrites, AFullFileSystemRefusesTheOutputAndKeepsTheTarget) {
    const std::string full = dir.Path("full");
    std::filesystem::create_directories(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    const std::unique_ptr<const std::string,
                          decltype([](const std::string* at) { umount2(at->c_str(), MNT_DETACH); })>
        unmount(&full);
    const std::string input = dir.Path("in.bmp");
    // 16-bit rows change as they pass, so they stream (2 MiB).
    WriteFileBytes(input, Picture(1024, 1024, 16, 21).Bytes());
    BitmapImage image;
    ASSERT_EQ(image.LoadFile(input.c_str()), LoadOutcome::Loaded);
    const std::string target = full + "/out.bmp";
    const std::vector<std::uint8_t> old(1000, 0x5A);
    WriteFileBytes(target, old);
    const ScopedOutputMapping chosen(GetParam());
    {
        SCOPED_TRACE("the job");
        const CornerJobResult job = RunJob(true, input, target.c_str());
        EXPECT_EQ(job.route, CornerRoute::Streamed);
        EXPECT_FALSE(job.saved);
        EXPECT_EQ(job.saveError, ENOSPC);
    }
    EXPECT_EQ(ReadFileBytes(target), old);
    int error = 0;
    EXPECT_FALSE(image.Save(target.c_str(), &error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(ReadFileBytes(target), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(full))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.bmp"}) << "a temporary was left";
}

// An RLE8 or RLE4 stream of rows of indices: equal neighbours as encoded runs, the rest
// as absolute runs (padded to a word) or, when short, runs of one; one row ending early
// (end of line), one delta over a few pixels, then end of bitmap.
std::vector<std::uint8_t> RleStream(const std::vector<std::vector<unsigned>>& rows, int depth) {
    std::vector<std::uint8_t> out;
    const auto pack = [depth](const std::vector<unsigned>& pixels) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (depth == 8) {
                bytes.push_back(static_cast<std::uint8_t>(pixels[i]));
            } else if (i % 2 == 0) {
                bytes.push_back(static_cast<std::uint8_t>(pixels[i] << 4));
            } else {
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | pixels[i]);
            }
        }
        return bytes;
    };
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::vector<unsigned>& row = rows[y];
        std::size_t end = row.size();
        if (y == 3) end = row.size() / 2;  // ends early: the rest unreached
        std::size_t x = 0;
        if (y == 5) {
            out.insert(out.end(), {0, 2, 4, 0});  // delta: 4 pixels right
            x = 4;
        }
        while (x < end) {
            std::size_t same = 1;
            while (x + same < end && same < 255 && row[x + same] == row[x])
                ++same;
            if (same >= 2) {
                const unsigned value = depth == 8 ? row[x] : (row[x] << 4) | row[x];
                out.insert(out.end(),
                           {static_cast<std::uint8_t>(same), static_cast<std::uint8_t>(value)});
                x += same;
                continue;
            }
            std::size_t differ = 1;
            while (x + differ < end && differ < 255 &&
                   (x + differ + 1 >= end || row[x + differ] != row[x + differ + 1]))
                ++differ;
            if (differ < 3) {
                const unsigned value = depth == 8 ? row[x] : (row[x] << 4) | row[x];
                out.insert(out.end(), {1, static_cast<std::uint8_t>(value)});
                ++x;
                continue;
            }
            std::vector<std::uint8_t> bytes =
                pack(std::vector<unsigned>(row.begin() + static_cast<std::ptrdiff_t>(x),
                                           row.begin() + static_cast<std::ptrdiff_t>(x + differ)));
            if (bytes.size() % 2 != 0) bytes.push_back(0);
            out.insert(out.end(), {0, static_cast<std::uint8_t>(differ)});
            out.insert(out.end(), bytes.begin(), bytes.end());
            x += differ;
        }
        out.insert(out.end(), {0, 0});
    }
    out.back() = 1;  // the last end of line becomes end of bitmap
    return out;
}

BmpBuilder RlePicture(int width, int height, int depth, std::size_t colours) {
    BmpBuilder b(width, height, static_cast<std::uint16_t>(depth));
    b.info.biCompression = depth == 8 ? 1 : 2;
    for (std::size_t i = 0; i < colours; ++i)
        b.Colour(static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 5),
                 static_cast<std::uint8_t>(i * 3));
    std::vector<std::vector<unsigned>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y)].push_back(
                static_cast<unsigned>(((x / 7) * 3 + y + (x % 5 == 0 ? x : 0)) % colours));
    }
    b.rows = RleStream(rows, depth);
    return b;
}

// Files that only the wide reader takes: what the job writes for them, on every route,
// is what wide Load, MaskCorners and Save write, and a file the module reads.
TEST_P(CornerJobWrites, WideFormsGiveTheBytesOfWideLoadMaskCornersSave) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
    cases.emplace_back("RLE8", RlePicture(97, 61, 8, 40).Bytes());
    cases.emplace_back("RLE8 wide rows", RlePicture(900, 5, 8, 256).Bytes());
    cases.emplace_back("RLE4", RlePicture(95, 60, 4, 16).Bytes());
    BmpBuilder rleCut = RlePicture(97, 61, 8, 40);
    rleCut.cutAt = rleCut.Bytes().size() / 2;
    cases.emplace_back("RLE8 cut short", rleCut.Bytes());
    for (const std::uint16_t depth : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8},
                                      std::uint16_t{16}, std::uint16_t{24}, std::uint16_t{32}}) {
        BmpBuilder topDown = Picture(83, 57, depth, depth);
        topDown.info.biHeight = -57;
        cases.emplace_back("top-down " + std::to_string(depth), topDown.Bytes());
        topDown.cutAt = topDown.Bytes().size() * 2 / 3;
        cases.emplace_back("top-down cut short " + std::to_string(depth), topDown.Bytes());
    }
    BmpBuilder masks = Picture(80, 50, 32, 7);
    masks.info.biSize = 124;
    masks.info.biCompression = 3;
    masks.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    cases.emplace_back("32-bit masks in a V5 header", masks.Bytes());
    BmpBuilder alpha16 = Picture(80, 50, 16, 3);
    alpha16.info.biCompression = 6;
    alpha16.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    cases.emplace_back("16-bit alpha masks", alpha16.Bytes());

    const std::string input = dir.Path("in.bmp");
    const std::string fifo = dir.Path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string libraryOut = dir.Path("library.bmp");
    const std::string streamedOut = dir.Path("streamed.bmp");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteFileBytes(input, bytes);
        std::filesystem::remove(libraryOut);
        const CornerJobResult library = Reference(input, libraryOut, Forms::Wide);
        ASSERT_EQ(library.loadOutcome, LoadOutcome::Loaded);
        const std::vector<std::uint8_t> expected = ReadFileBytes(libraryOut);
        BitmapImage strict;
        EXPECT_EQ(strict.LoadFile(libraryOut.c_str()), LoadOutcome::Loaded);
        const std::string refusedOut = dir.Path("refused.bmp");
        EXPECT_NE(RunCornerJobThroughImage(input.c_str(), [&]() { return refusedOut.c_str(); })
                      .loadOutcome,
                  LoadOutcome::Loaded)
            << "the module's job refuses it";
        const ScopedOutputMapping chosen(GetParam());
        for (const bool fromFifo : {false, true}) {
            for (const std::size_t pieceBytes : {DefaultRowBufferBytes, std::size_t{36}}) {
                SCOPED_TRACE(testing::Message() << (fromFifo ? "FIFO, " : "") << "pieces of "
                                                << pieceBytes << " bytes");
                std::filesystem::remove(streamedOut);
                CornerJobInput in;
                in.forms = Forms::Wide;
                std::thread writer;
                if (fromFifo) {
                    writer = std::thread([&fifo, &bytes]() { WriteFileBytes(fifo, bytes); });
                    in.stream = FileHandle(std::fopen(fifo.c_str(), "rb"));
                } else {
                    in.path = input.c_str();
                }
                CornerJobOutput out;
                out.path = [&]() { return streamedOut.c_str(); };
                const CornerJobResult streamed = RunCornerJob(std::move(in), out, pieceBytes);
                if (writer.joinable()) writer.join();
                ExpectSameResult(streamed, library);
                EXPECT_NE(streamed.route, CornerRoute::Copied);
                EXPECT_EQ(streamed.rowsHeld, library.rowsHeld);
                ASSERT_TRUE(ReadFileBytes(streamedOut) == expected);
            }
        }
    }
}

TEST(CornerJob, SameResultForInputsAndOutputsThatCannotBeOpened) {
    TempDir dir;
    const std::string input = dir.Path("in.bmp");
    WriteFileBytes(input, Picture(50, 50, 8, 99).Bytes());
    const std::string noFolder = dir.Path("missing/out.bmp");
    const struct {
        const char* name;
        std::string in;
        const char* out;
    } cases[] = {
        {"no such input", dir.Path("absent.bmp"), nullptr},
        {"input is a folder", dir.Root(), nullptr},
        {"no output path", input, nullptr},
        {"output in a missing folder", input, noFolder.c_str()},
        {"output is a folder", input, dir.Root().c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameResult(RunJob(true, c.in, c.out), RunJob(false, c.in, c.out));
    }
}

// Input and output naming one file: the job reads the input while it writes the output,
// which the temporary beside the target keeps apart.
TEST(CornerJob, InputAndOutputTheSameFile) {
    TempDir dir;
    for (const std::uint16_t depth : {std::uint16_t{1}, std::uint16_t{16}, std::uint16_t{32}}) {
        SCOPED_TRACE(depth);
        const std::vector<std::uint8_t> bytes = Picture(300, 200, depth, depth).Bytes();
        const std::string streamed = dir.Path("streamed.bmp");
        const std::string library = dir.Path("library.bmp");
        WriteFileBytes(streamed, bytes);
        WriteFileBytes(library, bytes);
        ExpectSameResult(RunJob(true, streamed, streamed.c_str()),
                         RunJob(false, library, library.c_str()));
        const std::vector<std::uint8_t> written = ReadFileBytes(streamed);
        EXPECT_NE(written, bytes);
        EXPECT_TRUE(written == ReadFileBytes(library));
    }
}

// A FIFO has no length to tell whether a row longer than a piece is complete; the image
// then takes the rows whole, from the reader that has read the headers already.
TEST(CornerJob, InputOfUnknownLengthWithRowsLongerThanAPiece) {
    TempDir dir;
    const std::string fifo = dir.Path("fifo.bmp");
    const std::string copy = dir.Path("copy.bmp");
    const std::string streamed = dir.Path("streamed.bmp");
    const std::string library = dir.Path("library.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const BmpBuilder picture = Picture(70000, 3, 24, 5);
    const std::vector<std::uint8_t> whole = picture.Bytes();
    for (const std::size_t size : {whole.size(), whole.size() - 300000}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> bytes = Cut(whole, size);
        WriteFileBytes(copy, bytes);
        std::thread writer([&fifo, &bytes]() { WriteFileBytes(fifo, bytes); });
        const CornerJobResult fromFifo = RunJob(true, fifo, streamed.c_str());
        writer.join();
        ExpectSameResult(fromFifo, RunJob(false, copy, library.c_str()));
        EXPECT_TRUE(ReadFileBytes(streamed) == ReadFileBytes(library));
    }
}

// The job and Load accept the same sizes: MaxPixelCount pixels, not one more. Load of the
// largest picture would take a 1 GiB grid, so only the job runs it here.
TEST(CornerJob, TakesPicturesUpToMaxPixelCount) {
    TempDir dir;
    const std::string input = dir.Path("in.bmp");
    const std::string output = dir.Path("out.bmp");
    BmpBuilder file(static_cast<std::int32_t>(MaxPixelCount), 1, 1);
    file.Colour(0, 0, 0).Colour(255, 255, 255);
    file.WriteTo(input);
    const CornerJobResult largest = RunJob(true, input, output.c_str());
    EXPECT_EQ(largest.loadOutcome, LoadOutcome::Loaded);
    EXPECT_TRUE(largest.saved);
    EXPECT_EQ(std::filesystem::file_size(output), HeadersSize + 8 + MaxPixelCount / 8);

    file.info.biHeight = 2;
    file.WriteTo(input);
    EXPECT_EQ(RunJob(true, input, output.c_str()).loadOutcome, LoadOutcome::TooLarge);
    EXPECT_EQ(RunJob(false, input, output.c_str()).loadOutcome, LoadOutcome::TooLarge);
}

// Where the codec keeps a file's stored bytes and the rows stand where the output puts
// them, the output starts as a copy made by the file system and only what differs is
// written; elsewhere the rows stream. Either way, the bytes of Load, MaskCorners, Save.
// Read wide, a file the module reads takes the same route to the same bytes; a top-down
// one, whose rows do not lie in the file as the output stores them, streams.
TEST(CornerJob, CopiesOnlyWhereStoredRowsStayAsTheyAre) {
    TempDir dir;
    BmpBuilder repeated = Picture(1024, 90, 8, 7);
    for (PixelBGRA& entry : repeated.colourTable)
        entry = repeated.colourTable[0];
    BmpBuilder largerHeader = Picture(1024, 90, 24, 8);
    largerHeader.info.biSize = 124;
    BmpBuilder topDown = Picture(1024, 90, 24, 9);
    topDown.info.biHeight = -90;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Forms forms;
        CornerRoute route;
    } cases[] = {
        {"24 bits, no padding", Picture(1024, 90, 24, 1).Bytes(), Forms::Strict,
         CornerRoute::Copied},
        {"32 bits, a short file", Cut(Picture(300, 100, 32, 2).Bytes(), 54 + 1200 * 70 + 5),
         Forms::Strict, CornerRoute::Copied},
        {"8 bits, distinct colours", Picture(1024, 90, 8, 3).Bytes(), Forms::Strict,
         CornerRoute::Copied},
        {"24 bits, page-long rows with random padding", Picture(1367, 90, 24, 4).Bytes(),
         Forms::Strict, CornerRoute::Copied},
        {"1 bit, short rows with random padding", Picture(1001, 90, 1, 5).Bytes(), Forms::Strict,
         CornerRoute::Streamed},
        {"8 bits, one colour repeated", repeated.Bytes(), Forms::Strict, CornerRoute::Streamed},
        {"16 bits", Picture(1024, 90, 16, 6).Bytes(), Forms::Strict, CornerRoute::Streamed},
        {"a 124-byte header", largerHeader.Bytes(), Forms::Strict, CornerRoute::Streamed},
        {"24 bits, bottom-up, read wide", Picture(1024, 90, 24, 1).Bytes(), Forms::Wide,
         CornerRoute::Copied},
        {"24 bits, top-down, read wide", topDown.Bytes(), Forms::Wide, CornerRoute::Streamed},
    };
    const std::string input = dir.Path("in.bmp");
    const std::string output = dir.Path("out.bmp");
    const std::string expected = dir.Path("expected.bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(input, c.bytes);
        CornerJobInput in;
        in.path = input.c_str();
        in.forms = c.forms;
        CornerJobOutput out;
        out.path = [&output]() { return output.c_str(); };
        const CornerJobResult job = RunCornerJob(std::move(in), out);
        ExpectSameResult(job, RunCornerJobThroughImage(
                                  input.c_str(), [&]() { return expected.c_str(); }, c.forms));
        EXPECT_EQ(job.route, c.route);
        EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(expected));
    }
}

// Only files on one file system can be copied by it; across two the rows stream.
TEST(CornerJob, StreamsWhereTheFileSystemCannotCopy) {
    TempDir dir;
    const std::string other = "/dev/shm";
    struct stat here {
    }, there{};
    if (stat(dir.Root().c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs " << other << " on a file system other than the test folder's";
    const std::string input = other + "/vantrel-corner-job-" + std::to_string(getpid()) + ".bmp";
    WriteFileBytes(input, Picture(1024, 90, 24, 11).Bytes());
    const std::string output = dir.Path("out.bmp");
    const std::string expected = dir.Path("expected.bmp");
    const CornerJobResult job = RunJob(true, input, output.c_str());
    ExpectSameResult(job, RunJob(false, input, expected.c_str()));
    std::filesystem::remove(input);
    EXPECT_EQ(job.route, CornerRoute::Streamed);
    EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(expected));
}

// The route is decided before the output opens, from the input's descriptor: a regular
// file opened as a stream (standard input, say) is copied as one opened by path; a FIFO's
// rows stream. The result says the route, also when the output waited in a batch.
TEST(CornerJob, TheRouteComesFromTheInputsDescriptorAlsoInABatch) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = Picture(1024, 90, 24, 13).Bytes();
    const std::string input = dir.Path("in.bmp");
    WriteFileBytes(input, bytes);
    const std::string expected = dir.Path("expected.bmp");
    ASSERT_TRUE(RunJob(false, input, expected.c_str()).saved);
    enum class From { Path, RegularStream, Fifo };
    const struct {
        const char* what;
        From from;
        bool batched;
        CornerRoute route;
    } cases[] = {
        {"by path", From::Path, false, CornerRoute::Copied},
        {"by path, in a batch", From::Path, true, CornerRoute::Copied},
        {"a regular file as a stream", From::RegularStream, false, CornerRoute::Copied},
        {"a regular file as a stream, in a batch", From::RegularStream, true, CornerRoute::Copied},
        {"a FIFO", From::Fifo, false, CornerRoute::Streamed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = dir.Path("out.bmp");
        std::filesystem::remove(output);
        std::unique_ptr<FifoFeeder> feeder;
        CornerJobInput in;
        if (c.from == From::Path) {
            in.path = input.c_str();
        } else if (c.from == From::RegularStream) {
            in.stream = OpenFile(input.c_str(), "rb");
        } else {
            // The bytes must fit a pipe's buffer.
            const std::vector<std::uint8_t> small = Picture(1024, 12, 24, 13).Bytes();
            WriteFileBytes(input, small);
            ASSERT_TRUE(RunJob(false, input, expected.c_str()).saved);
            feeder = std::make_unique<FifoFeeder>(dir.Path("fifo"), small);
            in.stream = OpenFile(dir.Path("fifo").c_str(), "rb");
        }
        CommitBatch batch;
        CornerJobOutput out;
        out.path = [&output]() { return output.c_str(); };
        std::optional<CornerJobResult> done;
        if (c.batched) {
            out.batch = &batch;
            out.whenDone = [&done](const CornerJobResult& result) { done = result; };
        }
        CornerJobResult job = RunCornerJob(std::move(in), out);
        if (c.batched) {
            EXPECT_TRUE(job.waiting);
            batch.Flush();
            ASSERT_TRUE(done.has_value());
            job = *done;
        }
        EXPECT_TRUE(job.saved);
        EXPECT_EQ(job.route, c.route);
        EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(expected));
    }
}

// The copy is the output's own: writing into the input afterwards leaves it as it was.
TEST(CornerJob, ACopiedOutputKeepsItsBytesWhenTheInputChanges) {
    TempDir dir;
    const std::string input = dir.Path("in.bmp");
    const std::string output = dir.Path("out.bmp");
    const std::vector<std::uint8_t> bytes = Picture(2048, 300, 32, 12).Bytes();
    WriteFileBytes(input, bytes);
    ASSERT_EQ(RunJob(true, input, output.c_str()).route, CornerRoute::Copied);
    const std::vector<std::uint8_t> written = ReadFileBytes(output);
    const int file = open(input.c_str(), O_WRONLY);
    ASSERT_GE(file, 0);
    const std::vector<std::uint8_t> other(bytes.size() - 100, 0x5A);
    EXPECT_EQ(pwrite(file, other.data(), other.size(), 100), static_cast<ssize_t>(other.size()));
    close(file);
    EXPECT_TRUE(ReadFileBytes(output) == written);
}

// On XFS with reflink the copy shares the input's blocks: the differential table gives
// the same bytes there, and a large picture's output takes almost no new space. Needs
// root (a loop-mounted image); skipped elsewhere.
TEST(CornerJobOnXfs, SharesBlocksAndWritesTheSameBytes) {
    LoopMount xfs;
    const std::string why = xfs.Mount("xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"});
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string input = xfs.Point() + "/in.bmp";
    const std::string output = xfs.Point() + "/out.bmp";
    const std::string expected = xfs.Point() + "/expected.bmp";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(input, c.bytes);
        std::filesystem::remove(output);
        std::filesystem::remove(expected);
        ExpectSameResult(RunJob(true, input, output.c_str()),
                         RunJob(false, input, expected.c_str()));
        ASSERT_EQ(Exists(output), Exists(expected));
        if (Exists(expected)) {
            ASSERT_TRUE(ReadFileBytes(output) == ReadFileBytes(expected));
        }
    }

    const std::vector<std::uint8_t> large = Picture(2048, 2048, 24, 13).Bytes();
    WriteFileBytes(input, large);
    std::filesystem::remove(output);
    const auto freeBytes = [&xfs] {
        sync();
        struct statvfs status {};
        EXPECT_EQ(statvfs(xfs.Point().c_str(), &status), 0);
        return static_cast<std::uint64_t>(status.f_bfree) * status.f_frsize;
    };
    const std::uint64_t before = freeBytes();
    const CornerJobResult job = RunJob(true, input, output.c_str());
    const std::uint64_t after = freeBytes();
    EXPECT_EQ(job.route, CornerRoute::Copied);
    EXPECT_TRUE(job.saved);
    // The corner rows and the header are the output's own; every other block is shared.
    EXPECT_LT(before - after, large.size() / 10) << "the output took its own blocks";
    RunJob(false, input, expected.c_str());
    EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(expected));
}

}  // namespace
}  // namespace vantrel
