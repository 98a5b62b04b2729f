// A C++ user of the installed image calls: paths as std::filesystem::path, reasons as
// std::error_code, files in memory, and pixels handed to and taken from another
// library's buffer in each byte order.
#include <vantrel/bitmap_image.h>
#include <vantrel/bmp_rows.h>
#include <vantrel/errors.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <vector>

namespace {

// Counts the checks that failed; main's exit status is 0 only when it stays at zero.
int failures = 0;

// Reports and counts a failure instead of stopping, so every later check still runs and one run
// shows all failures.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("library_calls: %s\n", what);
        ++failures;
    }
}

// Reads the whole file in binary mode. istreambuf_iterator yields char, so the bytes go through a
// char vector first and are then copied out as std::byte.
std::vector<std::byte> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    const auto* bytes = reinterpret_cast<const std::byte*>(chars.data());
    return {bytes, bytes + chars.size()};
}

}  // namespace

int main() {
    constexpr std::int32_t width = 5;
    constexpr std::int32_t height = 3;
    // Another library's picture: RGBA, top row first, rows padded to 24 bytes.
    constexpr std::size_t stride = 24;
    // Bytes 20 to 23 of each 24-byte row are padding and stay 0xEE. Each pixel byte is 16*y + i,
    // so byte 0 of row 1 is 16 and the last pixel byte of row 2 is 51, and no two bytes are equal.
    std::vector<std::uint8_t> rgba(stride * height, 0xEE);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < width * 4; ++i)
            rgba[y * stride + i] = static_cast<std::uint8_t>(16 * y + i);

    vantrel::BitmapImage image;
    // At 32 bits the alpha byte is kept, so the RGBA round trip below can be compared byte for
    // byte.
    Check(image.ChangeBitDepth(32) && image.Resize(width, height), "sizing");
    Check(image.CopyPixelsFrom(rgba, stride, vantrel::PixelOrder::Rgba8), "CopyPixelsFrom");
    // The buffer's first four bytes are 0, 1, 2, 3, so the top-left pixel must read red 0, green
    // 1, blue 2, alpha 3.
    const vantrel::PixelBGRA topLeft = image.PixelValue(0, 0);
    Check(topLeft.red == 0 && topLeft.green == 1 && topLeft.blue == 2 && topLeft.alpha == 3,
          "row 0 is the buffer's first row, RGBA read as such");

    const std::filesystem::path path = std::filesystem::path(u8"caf\u00e9.bmp");
    // Both outputs start at a failure value, so a Save that never reports success fails the check.
    int systemError = -1;
    Check(image.Save(path, &systemError, vantrel::Durability::NoSync) && systemError == 0,
          "Save(path, int*, Durability)");
    std::error_code reason = std::make_error_code(std::errc::io_error);
    Check(image.Save(path, &reason) && !reason, "Save(path, std::error_code*)");

    vantrel::BitmapImage loaded;
    Check(loaded.Load(path), "Load(path)");
    std::vector<std::uint8_t> back(stride * height, 0xEE);
    loaded.CopyPixelsTo(back, stride, vantrel::PixelOrder::Rgba8);
    Check(back == rgba, "CopyPixelsTo gives back the buffer, padding untouched");
    // Bgra8 swaps red and blue, so the first pixel comes out as 2, 1, 0, 3.
    std::vector<std::uint8_t> bgra(width * height * 4);
    loaded.CopyPixelsTo(bgra, width * 4, vantrel::PixelOrder::Bgra8);
    Check(bgra[0] == 2 && bgra[2] == 0, "Bgra8");
    // Rgb8 drops alpha, so the second pixel starts at rgb[3] with its red byte, 4.
    std::vector<std::uint8_t> rgb(width * height * 3);
    loaded.CopyPixelsTo(rgb, width * 3, vantrel::PixelOrder::Rgb8);
    Check(rgb[0] == 0 && rgb[2] == 2 && rgb[3] == 4, "Rgb8");

    // The image has not changed since Save wrote the file, so the two byte sequences must match
    // exactly.
    const std::vector<std::byte> memory = image.SaveToMemory();
    Check(memory == FileBytes(path), "SaveToMemory is the file Save writes");
    vantrel::BitmapImage fromMemory;
    Check(fromMemory.LoadFromMemory(memory) == vantrel::LoadOutcome::Loaded &&
              fromMemory.PixelValue(4, 2) == image.PixelValue(4, 2),
          "LoadFromMemory");
    const std::byte notBmp[] = {std::byte{'P'}, std::byte{'6'}};
    Check(fromMemory.LoadFromMemory(notBmp) == vantrel::LoadOutcome::NotBmp,
          "LoadFromMemory refuses what is no BMP file");

    // reason is reused here, so this check needs Load to overwrite the empty code left by the
    // earlier Save.
    Check(!loaded.Load(std::filesystem::path("missing.bmp"), &reason) &&
              reason == std::errc::no_such_file_or_directory,
          "a missing file says so");
    std::printf("library_calls: a missing file: %s\n", reason.message().c_str());
    Check(!image.Save(std::filesystem::path("no-such-folder") / "out.bmp", &reason) &&
              reason == std::errc::no_such_file_or_directory,
          "a missing folder says so");

    vantrel::BmpWriter writer;
    Check(writer.Open(std::filesystem::path("short.bmp")), "BmpWriter::Open(path)");
    // Headers for a default description followed by Finish with no rows must fail with
    // MissingRows.
    Check(writer.Headers(vantrel::BmpDescription{}) && !writer.Finish() &&
              writer.Error() == vantrel::RowStreamError::MissingRows,
          "missing rows are their own reason");
    vantrel::BmpReader reader;
    Check(reader.Open(path) == vantrel::LoadOutcome::Loaded && !reader.Error(),
          "BmpReader::Open(path)");
    Check(vantrel::StandardPalette(1).size() == 2, "StandardPalette");

    if (failures == 0) std::printf("library_calls: ok\n");
    return failures == 0 ? 0 : 1;
}
