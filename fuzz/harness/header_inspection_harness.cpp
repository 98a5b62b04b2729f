// The input as a file through the header inspection operations. They validate nothing,
// so the one promise besides safety is faithfulness: every field the file holds whole
// reads as its little-endian bytes, every other field keeps its construction value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bmp/header_fields.h"
#include "bmp/layout.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "vantrel/header_inspection.h"

namespace vantrel::fuzz {

namespace {

constexpr const char* kTarget = "header_inspection";

// The 16 fields' values as unsigned bits, in file order.
std::array<std::uint32_t, HeaderFieldCount> Values(const BmpFileHeader& file,
                                                   const BmpInfoHeader& info) {
    std::array<std::uint32_t, HeaderFieldCount> values{};
    std::size_t next = 0;
    ForEachHeaderField(file, info, [&](const HeaderField&, auto value) {
        values[next++] = static_cast<std::uint32_t>(value);
    });
    return values;
}

void CheckUnopenable() {
    const BmpFileHeader file = ReadBmpFileHeader(nullptr);
    Require(file.bfType == 0, kTarget, "a file that cannot be opened gave no failure mark");
    const BmpInfoHeader info = ReadBmpInfoHeader(nullptr);
    const BmpInfoHeader constructed;
    Require(info.biPlanes == constructed.biPlanes &&
                info.biXPelsPerMeter == constructed.biXPelsPerMeter &&
                info.biBitCount == constructed.biBitCount,
            kTarget, "a file that cannot be opened gave other than construction values");
    ShowBitmapInfo(nullptr);
    Require(BitmapFileBitDepth(nullptr) == 0, kTarget,
            "a file that cannot be opened gave a bit depth");
}

}  // namespace

int HeaderInspectionOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteScratchFile("header.bmp", data, size);
    const char* file = path.c_str();

    const BmpFileHeader fileHeader = ReadBmpFileHeader(file);
    const BmpInfoHeader info = ReadBmpInfoHeader(file);
    ShowBitmapInfo(file);
    Require(BitmapFileBitDepth(file) == info.biBitCount, kTarget,
            "BitmapFileBitDepth differs from the info header's biBitCount");

    const std::array<std::uint32_t, HeaderFieldCount> read = Values(fileHeader, info);
    const std::array<std::uint32_t, HeaderFieldCount> constructed =
        Values(BmpFileHeader{}, BmpInfoHeader{});
    for (std::size_t i = 0; i < HeaderFieldCount; ++i) {
        const HeaderField& field = HeaderFields[i];
        std::uint32_t expected = constructed[i];
        if (field.offset + field.width <= size) {
            expected = field.width == 2 ? LoadLittleEndian16(data + field.offset)
                                        : LoadLittleEndian32(data + field.offset);
        }
        if (read[i] != expected) {
            const std::string what = "field " + std::string(field.name) +
                                     " does not hold the file's bytes or its construction value";
            Fail(kTarget, what.c_str());
        }
    }

    // Once per process is enough for the path that cannot be opened.
    static const bool unopenableChecked = (CheckUnopenable(), true);
    (void)unopenableChecked;
    return 0;
}

}  // namespace vantrel::fuzz
