// The `--info` report of the command-line tool: what a BMP file's headers hold, field
// by field, and whether the reader takes the file, for a user who wants to know why a
// file is refused.
#pragma once

#include <cstdio>

#include "vantrel/bitmap_image.h"

namespace vantrel {

// Prints the headers of the file at path (UTF-8; "-" is standard input) to out, one
// "name: value" line per field, the signature also as text and the compression by name,
// then "verdict: loads" or "verdict: refused: REASON", REASON being the text the corner
// job gives. The input is opened once and read front to back, so a pipe or a FIFO works
// too: the size line is the file's size for a regular file, the bytes read otherwise.
// An OS/2 file's 12-byte header is shown with its own fields, the channel masks of a
// 16-bit BI_BITFIELDS file with the headers. Fields that a short file does not hold are
// named as missing, not given a value.
// An input that cannot be opened or read gets "bmpcorners: cannot open PATH: reason"
// (or "cannot read") on err and the result 1; otherwise the result is 0, refused or not.
// forms: the reader's policy; a file that only the wide reader takes is said to load,
// with the module's refusal beside it. A file cut short says how many pixel rows it holds.
int PrintBmpInfo(const char* path, std::FILE* out, std::FILE* err, Forms forms = Forms::Wide);

}  // namespace vantrel
