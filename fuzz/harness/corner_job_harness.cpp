// The input as a file through both ways of the corner job: the streaming one (reader ->
// corner painter -> writer, in its own pieces and in pieces of a few bytes) and the
// library's (Load -> MaskCorners -> Save). Whatever the bytes, they must agree on the
// result and write the same bytes, or both nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bmp/row_reader.h"
#include "corner_job/corner_job.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "support/file_bytes.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"

namespace vantrel::fuzz {

namespace {

constexpr const char* kTarget = "corner_job";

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
    // The module's reading, and the tool's (wide).
    for (const Forms forms : {Forms::Strict, Forms::Wide}) {
        std::remove(libraryOut.c_str());
        const CornerJobResult library = RunCornerJobThroughImage(
            input.c_str(), [&libraryOut]() { return libraryOut.c_str(); }, forms);
        const std::optional<std::vector<std::uint8_t>> expected = ReadFileIfPresent(libraryOut);
        const bool written = expected.has_value();
        Require(written == (library.loadOutcome == LoadOutcome::Loaded), kTarget,
                "Load -> Save wrote a file for a refused input, or none for a loaded one");

        for (const std::size_t pieceBytes :
             {DefaultRowBufferBytes, std::size_t{12}, std::size_t{48}}) {
            std::remove(streamedOut.c_str());
            CornerJobInput in;
            in.path = input.c_str();
            in.forms = forms;
            CornerJobOutput out;
            out.path = [&streamedOut]() { return streamedOut.c_str(); };
            const CornerJobResult streamed = RunCornerJob(std::move(in), out, pieceBytes);
            RequireSame(streamed, library);
            const std::optional<std::vector<std::uint8_t>> bytes = ReadFileIfPresent(streamedOut);
            Require(bytes.has_value() == written, kTarget,
                    "the streaming job wrote a file where Save wrote none, or none where it did");
            Require(bytes == expected, kTarget, "the streaming job wrote other bytes than Save");
        }
    }
    return 0;
}

}  // namespace vantrel::fuzz
