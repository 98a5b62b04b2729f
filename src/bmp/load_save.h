// What Load and Save share with the corner job's image route: the picture from a reader
// whose headers are read, and the picture into a writer that is open.
#pragma once

#include <system_error>

#include "bmp/row_reader.h"
#include "bmp/row_writer.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

// Load from a reader whose header stage gave verdict (BitmapImage::LoadFile is Open and
// then this): for a caller that has read the headers itself and then wants the picture.
LoadOutcome LoadFromReader(BitmapImage& image, BmpRowReader& reader, LoadOutcome verdict);

// The image into a writer already open (or borrowing a stream): the headers, then every
// row; Finish then puts the file in place. An indexed image without a palette gets the
// standard one, as Save gives it.
void WriteImage(const BitmapImage& image, BmpRowWriter& out);

// A system call's errno as a reason (vantrel/errors.h).
inline std::error_code SystemReason(int error) {
    return {error, std::generic_category()};
}

// Why a reader's Open, then Load, came to outcome: the system's errno for a file that
// could not be opened or read, the outcome itself otherwise (empty when Loaded).
std::error_code ReasonOf(LoadOutcome outcome, const BmpRowReader& reader);

}  // namespace vantrel
