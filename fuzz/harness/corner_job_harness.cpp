// The input as a file through both ways of the corner job: the streaming one (reader ->
// corner painter -> writer, in its own pieces and in pieces of a few bytes) and the
// library's (Load -> MaskCorners -> Save). Whatever the bytes, they must agree on the
// result and write the same bytes, or both nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"
#include "bitmap/bmp_row_reader.h"
#include "bitmap/file_stream.h"
#include "export/corner_job.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace vantrel::fuzz {

namespace {

constexpr const char* kTarget = "corner_job";

// As in the round trip: pictures above 2^16 pixels (up to MaxPixelCount, which both ways
// refuse before allocating) cost seconds through the image and reach no other code.
constexpr std::uint64_t kPixelCap = std::uint64_t{1} << 16;

bool AnnouncesCostlyPicture(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kWidthOffset = 18;
    constexpr std::size_t kHeightOffset = 22;
    if (size < kHeightOffset + 4) return false;
    const auto width = static_cast<std::int32_t>(LoadLittleEndian32(data + kWidthOffset));
    const auto height = static_cast<std::int32_t>(LoadLittleEndian32(data + kHeightOffset));
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t count =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return count > kPixelCap && count <= MaxPixelCount;
}

// The whole file, and whether there is one.
bool ReadBack(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const FileHandle file = OpenFile(path.c_str(), "rb");
    if (!file) return false;
    std::uint8_t chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return true;
}

void RequireSame(const CornerJobResult& streamed, const CornerJobResult& library) {
    Require(streamed.loadOutcome == library.loadOutcome, kTarget,
            "the streaming job and Load judge the file differently");
    Require(streamed.loadError == library.loadError, kTarget,
            "the streaming job reports another reason for an input it cannot open");
    Require(streamed.saved == library.saved && streamed.saveError == library.saveError, kTarget,
            "the streaming job and Save report the output differently");
    Require(streamed.width == library.width && streamed.height == library.height &&
                streamed.bitDepth == library.bitDepth,
            kTarget, "the streaming job reports another size or depth");
}

}  // namespace

int CornerJobOneInput(const std::uint8_t* data, std::size_t size) {
    if (AnnouncesCostlyPicture(data, size)) return 0;
    const std::string input = WriteScratchFile("corner-input.bmp", data, size);
    const std::string libraryOut = ScratchPath("corner-library.bmp");
    const std::string streamedOut = ScratchPath("corner-streamed.bmp");
    std::remove(libraryOut.c_str());
    const CornerJobResult library =
        RunCornerJobThroughImage(input.c_str(), [&libraryOut]() { return libraryOut.c_str(); });
    std::vector<std::uint8_t> expected;
    const bool written = ReadBack(libraryOut, expected);
    Require(written == (library.loadOutcome == LoadOutcome::Loaded), kTarget,
            "Load -> Save wrote a file for a refused input, or none for a loaded one");

    std::vector<std::uint8_t> bytes;
    for (const std::size_t pieceBytes : {RowPieceBytes, std::size_t{12}, std::size_t{48}}) {
        std::remove(streamedOut.c_str());
        const CornerJobResult streamed = RunCornerJob(
            input.c_str(), [&streamedOut]() { return streamedOut.c_str(); }, pieceBytes);
        RequireSame(streamed, library);
        Require(ReadBack(streamedOut, bytes) == written, kTarget,
                "the streaming job wrote a file where Save wrote none, or none where it did");
        Require(bytes == expected, kTarget, "the streaming job wrote other bytes than Save");
    }
    return 0;
}

}  // namespace vantrel::fuzz
