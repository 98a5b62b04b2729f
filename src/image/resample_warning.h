// The warning text that ResampleImage formats for an unknown mode letter and drops,
// here so that a test can see what would have been said.
#pragma once

#include <cstddef>

namespace vantrel {

// Size of the buffer the unknown-mode warning is formatted into.
inline constexpr std::size_t WarningBufferSize = 1024;

// The warning text for an unknown mode letter, "Bitmap library error: Unknown rescale
// mode M requested" and a newline, into buffer. Returns what snprintf returns.
int FormatUnknownModeWarning(char* buffer, std::size_t size, char mode);

}  // namespace vantrel
