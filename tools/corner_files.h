// The corner job on the files named on the command line, several at a time, each
// failure reported on its own line.
#pragma once

#include <string>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {

class Console;

// Exit codes of bmpcorners, also documented in its help, man page and the README.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInputRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFailed = 3;

struct CornerFile {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
};

struct CornerRunSettings {
    unsigned jobs = 1;  // files at a time
    bool verbose = false;
    Durability durability = Durability::Durable;
    Forms forms = Forms::Wide;  // Strict: only what the module reads
};

// Runs the corner job on every file, settings.jobs files at a time, and returns the
// highest exit code met. A file that cannot be loaded or written gets one line on
// standard error; with verbose a file done gets one line on standard output (standard
// error when the picture itself goes to standard output), once its output is in place.
int RunCornerFiles(const std::vector<CornerFile>& files, const CornerRunSettings& settings,
                   Console& console);

}  // namespace vantrel
