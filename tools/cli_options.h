// The command line of bmpcorners: options in any order before "--", each known by a
// short and a long name.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

struct CliOptions {
    bool help = false;
    bool version = false;
    bool info = false;
    bool verbose = false;
    bool inPlace = false;   // -i: each input is its own output
    std::string outputDir;  // -o DIR: each output in DIR under the input's name
    bool hasOutputDir = false;
    unsigned jobs = 0;               // -j N; 0: one per processor
    bool noSync = false;             // --no-sync: outputs are not flushed to the disk
    bool strict = false;             // --strict: read only what the module reads
    std::vector<std::string> files;  // the operands, in order
};

// Parses argv[1..]. On a usage error returns false with error holding one line that
// says what is wrong (without the program's name).
bool ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

}  // namespace vantrel
