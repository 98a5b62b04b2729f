// bmpcorners: the corner job from the command line, through the same code as the
// module's export; one picture, or many at a time.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bmp_info.h"
#include "cli_options.h"
#include "console.h"
#include "corner_files.h"
#include "files/output_file.h"
#include "process_guard.h"
#include "utf8_names.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "usage: bmpcorners [-v] [--no-sync] INPUT OUTPUT\n"
    "       bmpcorners [-v] [--no-sync] [-j N] -o DIR INPUT...\n"
    "       bmpcorners [-v] [--no-sync] [-j N] -i INPUT...\n"
    "       bmpcorners --info FILE...\n"
    "       bmpcorners -h | --help | --version\n"
    "\n"
    "Paints a black right-angled triangle into each corner of the BMP picture INPUT\n"
    "and writes it to OUTPUT at the bit depth it was read with. INPUT and OUTPUT may\n"
    "name the same file; - is standard input as INPUT, standard output as OUTPUT.\n"
    "\n"
    "The triangles take their size from 40 pixels. Counting a pixel's column a and\n"
    "row b from its corner (0 at the corner pixel), the top-left corner paints\n"
    "a + b <= 40, legs of 41 pixels; top-right and bottom-left paint a + b <= 39 and\n"
    "one pixel more at the end of the longer leg (41 pixels along the right or the\n"
    "bottom edge, 40 along the other); bottom-right paints a + b <= 38 and the pixel\n"
    "at the end of each leg, legs of 40 pixels. Blue, green and red become 0; alpha\n"
    "stays.\n"
    "\n"
    "  -o, --output-dir=DIR  write each INPUT's result to DIR under the input's name\n"
    "  -i, --in-place        replace each INPUT by its result\n"
    "  -j, --jobs=N          work on N files at a time (default: one per processor)\n"
    "  -v, --verbose         print one line per file done: input, size, depth, output\n"
    "      --strict          read only the forms the module reads (uncompressed,\n"
    "                        bottom-up, 40-byte or longer headers) and refuse the rest\n"
    "      --no-sync         do not wait for the disk: faster, but a crash of the\n"
    "                        machine may then lose outputs (for scratch files)\n"
    "      --info            print the header fields of each FILE (-: standard input)\n"
    "                        and whether it loads, to find out why a file is refused\n"
    "  -h, --help            show this text\n"
    "      --version         show the version\n"
    "Options may come in any order before --; what follows -- is a file name.\n"
    "With many files, a file that fails is reported and the others are still done.\n"
    "An output is written beside its target and renamed over it, flushed to the disk\n"
    "first: it is its old or its whole new self, also after a crash.\n"
    "\n"
    "Exit status: 0 done, 1 an input cannot be loaded (with --info: a file cannot be\n"
    "opened or read), 2 usage error, 3 an output (or standard output) cannot be\n"
    "written; with many files, the highest of these met.\n"
    "\n"
    "Examples:\n"
    "  bmpcorners photo.bmp masked.bmp\n"
    "  bmpcorners -v -o masked/ scans/*.bmp\n";

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "bmpcorners: %s\nTry 'bmpcorners --help'.\n", problem.c_str());
    return vantrel::kExitUsage;
}

// Text for standard output only: help, version.
int Print(const std::string& text) {
    vantrel::Console console(false, 0);
    if (!text.empty()) console.Out(text.substr(0, text.size() - 1));  // Out adds the newline
    return console.Close() ? vantrel::kExitOk : vantrel::kExitOutputFailed;
}

int RunInfo(const std::vector<std::string>& files, vantrel::Forms forms) {
    vantrel::Console console(false, 0);
    int exitCode = vantrel::kExitOk;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) std::fputs("\n", stdout);
        if (files[i] == "-" && vantrel::StandardDescriptorWasClosed(0)) {
            // The null device the guard put there would pass for an empty file.
            std::fputs("bmpcorners: cannot load standard input: bad file descriptor\n", stderr);
            exitCode = vantrel::kExitInputRefused;
            continue;
        }
        if (vantrel::PrintBmpInfo(files[i].c_str(), stdout, stderr, forms) != 0) {
            exitCode = vantrel::kExitInputRefused;
        }
    }
    return console.Close() ? exitCode : vantrel::kExitOutputFailed;
}

// Why two inputs cannot both be written.
std::string Clash(const vantrel::CliOptions& options, const std::string& first,
                  const std::string& second, const std::string& output) {
    return options.inPlace ? first + " and " + second + " are the same file"
                           : first + " and " + second + " would both be written to " + output;
}

// The files to work on. With -o or -i no two inputs may share an output: they would
// overwrite each other's results, at the same time when run in parallel. Refused before
// any file is touched.
bool PlanFiles(const vantrel::CliOptions& options, std::vector<vantrel::CornerFile>& plan,
               std::string& error) {
    if (!options.inPlace && !options.hasOutputDir) {
        plan.push_back({options.files[0], options.files[1]});
        return true;
    }
    // Output -> input, by the file each output would write as the file system resolves
    // it (its folder's identity and the name as the folder compares names, links
    // followed, dangling ones too); by its spelling where its folder cannot be resolved
    // (a missing -o folder: the usage error then comes before the writes' errors).
    std::map<vantrel::OutputIdentity, std::string> inputOfFile;
    std::map<fs::path, std::string> inputOfPath;
    for (const std::string& input : options.files) {
        const std::string output =
            options.inPlace ? input
                            : vantrel::Utf8FromPath(vantrel::PathFromUtf8(options.outputDir) /
                                                    vantrel::PathFromUtf8(input).filename());
        vantrel::OutputIdentity identity;
        const std::string* earlier = nullptr;
        if (vantrel::IdentifyOutput(output.c_str(), identity)) {
            const auto [at, added] = inputOfFile.emplace(std::move(identity), input);
            if (!added) earlier = &at->second;
        } else {
            std::error_code failed;
            fs::path key =
                fs::weakly_canonical(fs::absolute(vantrel::PathFromUtf8(output), failed), failed);
            if (failed) key = vantrel::PathFromUtf8(output).lexically_normal();
            const auto [at, added] = inputOfPath.emplace(key.lexically_normal(), input);
            if (!added) earlier = &at->second;
        }
        if (earlier != nullptr) {
            error = Clash(options, *earlier, input, output);
            return false;
        }
        plan.push_back({input, output});
    }
    return true;
}

}  // namespace

// The tool's work, on arguments in UTF-8; the entry point is tool_main.cpp's.
int vantrel::ToolMain(int argc, char** argv) {
    vantrel::OpenStandardDescriptors();
    vantrel::RemoveTemporariesOnSignals();

    vantrel::CliOptions options;
    std::string error;
    if (!vantrel::ParseCliOptions(argc, argv, options, error)) return UsageError(error);
    if (options.help) return Print(kHelp);
    if (options.version) return Print(std::string("bmpcorners ") + VANTREL_VERSION + "\n");
    if (options.info)
        return RunInfo(options.files,
                       options.strict ? vantrel::Forms::Strict : vantrel::Forms::Wide);

    std::vector<vantrel::CornerFile> plan;
    if (!PlanFiles(options, plan, error)) return UsageError(error);
    // One file needs one thread, and asking how many processors there are costs a file read.
    unsigned jobs = 1;
    if (options.jobs != 0)
        jobs = options.jobs;
    else if (plan.size() > 1)
        jobs = std::max(1u, std::thread::hardware_concurrency());

    vantrel::CornerRunSettings settings;
    settings.jobs = jobs;
    settings.verbose = options.verbose;
    settings.forms = options.strict ? vantrel::Forms::Strict : vantrel::Forms::Wide;
    settings.durability =
        options.noSync ? vantrel::Durability::NoSync : vantrel::Durability::Durable;
    vantrel::Console console(vantrel::WantProgress(plan.size()), plan.size());
    const int exitCode = vantrel::RunCornerFiles(plan, settings, console);
    if (!console.Close()) return std::max(exitCode, vantrel::kExitOutputFailed);
    return exitCode;
}
