// The corner job shared by the exported function and the command-line tool: read a BMP
// file, paint its corners, write it at the depth it was read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "vantrel/bitmap_image.h"
#include "bitmap/bmp_row_reader.h"

namespace vantrel {

struct CornerJobResult {
    LoadOutcome loadOutcome = LoadOutcome::CannotOpen;
    int loadError = 0;  // errno when the input could not be opened
    bool saved = false;
    int saveError = 0;  // errno when the output could not be written
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitDepth = 0;
};

// The job as rows stream from the input to the output: no image, buffers of a bounded
// size whatever the picture's. Its result and its output bytes are those of
// RunCornerJobThroughImage. outputPath is asked for only once the input is accepted, so a
// refused input never costs the output path's conversion. It may return null (no output
// path).
// pieceBytes bounds the row buffer (see BmpRowReader::ReadRows); tests make it small.
CornerJobResult RunCornerJob(const char* inputPath, const std::function<const char*()>& outputPath,
                             std::size_t pieceBytes = RowPieceBytes);

// The same job through the library: Load, MaskCorners, Save.
CornerJobResult RunCornerJobThroughImage(const char* inputPath,
                                         const std::function<const char*()>& outputPath);

}  // namespace vantrel
