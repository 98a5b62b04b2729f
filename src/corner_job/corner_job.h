// The corner job shared by the exported function and the command-line tool: read a BMP
// file, paint its corners, write it at the depth it was read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "bmp/row_reader.h"
#include "files/output_file.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

// How the job's rows went from the input to the output.
enum class CornerRoute {
    ThroughImage,  // loaded whole into an image, then saved
    Streamed,      // in bounded pieces through the process
    Copied,        // the output a copy of the input made by the file system (its blocks
                   // shared where it can), with only the bytes that differ written
};

struct CornerJobResult {
    LoadOutcome loadOutcome = LoadOutcome::CannotOpen;
    int loadError = 0;  // errno when the input could not be opened
    // The input's info header as far as the input holds it (fields it does not hold keep
    // their defaults), for a refusal's hint, say.
    BmpInfoHeader infoHeader;
    bool saved = false;
    int saveError = 0;  // errno when the output could not be written
    // Not saved, yet the output is in place: only its folder could not be flushed, so
    // its name may not survive a crash of the machine (saveError says why).
    bool placed = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitDepth = 0;
    // The output waits in a batch: saved and saveError come with whenDone.
    bool waiting = false;
    // The route taken, also for a result that waited in a batch.
    CornerRoute route = CornerRoute::ThroughImage;
    // The input failed while its rows were read, after it was accepted: readError is its
    // errno (ENODATA: it holds fewer bytes than when it was opened: it changed while it
    // was read). Nothing was written then.
    bool inputFailed = false;
    int readError = 0;
    // What the user may want to know of a loaded input: the rows it held whole (fewer
    // than height when cut short), whether it was compressed (the output, uncompressed,
    // is larger) and whether its alpha was lost (16-bit alpha masks).
    std::size_t rowsHeld = 0;
    bool compressedInput = false;
    bool alphaDropped = false;
};

// Where the job reads: a file by its path, or a stream already open at the file's first
// byte (standard input), which the job takes over.
struct CornerJobInput {
    const char* path = nullptr;
    FileHandle stream;
    Forms forms = Forms::Strict;  // the module's; the tool reads wide unless told not to
};

// Where the job writes.
struct CornerJobOutput {
    // The output file's path, asked for only once the input is accepted, so a refused
    // input never costs the output path's conversion. It may return null (no output).
    std::function<const char*()> path;
    // When set, the picture goes into this stream instead (standard output), which the
    // caller keeps open.
    std::FILE* stream = nullptr;
    Durability durability = Durability::Durable;
    // When set, the finished file waits in this batch to be put in place with others;
    // the job's result then says waiting, and whenDone gets it complete once the file is
    // in place or has failed (on whichever thread flushes the batch).
    CommitBatch* batch = nullptr;
    std::function<void(const CornerJobResult&)> whenDone;
};

// The job as rows stream from the input to the output: no image, buffers of a bounded
// size whatever the picture's. Its result and its output bytes are those of
// RunCornerJobThroughImage. Where rows cannot stream (rows longer than a piece from an
// input of unknown length, or an output that is the input and cannot have a temporary),
// the job takes the image's way itself. pieceBytes bounds the row buffer (see
// BmpRowReader::Plan); tests make it small.
CornerJobResult RunCornerJob(CornerJobInput input, const CornerJobOutput& output,
                             std::size_t pieceBytes = DefaultRowBufferBytes);

// The same between two paths, the output durable.
CornerJobResult RunCornerJob(const char* inputPath, const std::function<const char*()>& outputPath,
                             std::size_t pieceBytes = DefaultRowBufferBytes);

// The same job through the library: Load, MaskCorners, Save.
CornerJobResult RunCornerJobThroughImage(const char* inputPath,
                                         const std::function<const char*()>& outputPath,
                                         Forms forms = Forms::Strict);

}  // namespace vantrel
