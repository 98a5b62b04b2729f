// What a user can do about a file that the reader refuses: one short line per refusal,
// printed by the tool after its reason. The library words the reason; the advice, which
// names other programs, belongs to the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"

namespace vantrel {

// The hint for outcome, picked among that outcome's hints by the header values that
// tell them apart (compression, depth, header size); info is null when they are not
// known, and the hint then covers every cause. Empty for Loaded
// and CannotOpen, whose reasons are the system's.
std::string_view RefusalHint(LoadOutcome outcome, const BmpInfoHeader* info);

// What a file that is no BMP file is, told by its first bytes ("a PNG picture"), for
// the pictures most often named .bmp by mistake; empty when they say nothing known.
std::string_view ForeignFormat(const std::uint8_t* bytes, std::size_t size);

// The first bytes of the file at path, for ForeignFormat; empty when it cannot be read.
std::string FileStart(const char* utf8Path);

}  // namespace vantrel
