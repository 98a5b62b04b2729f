#include "corner_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "export/corner_job.h"
#include "refusal_hints.h"
#include "staging.h"
#include "system_reason.h"
#include "vantrel/header_inspection.h"

namespace vantrel {

namespace {

// Why the input was refused, in the user's terms.
std::string LoadReason(const std::string& path, const CornerJobResult& result) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return "is a directory";
    if (result.loadOutcome == LoadOutcome::CannotOpen) return SystemReason(result.loadError);
    return DescribeLoadOutcome(result.loadOutcome);
}

int RunOne(const CornerFile& file, bool verbose, Console& console) {
    StagingFolder staging;
    const bool fromStdin = file.input == "-";
    const bool toStdout = file.output == "-";
    const std::string inputName = fromStdin ? "standard input" : file.input;
    const std::string outputName = toStdout ? "standard output" : file.output;

    std::string inputPath = file.input;
    if (fromStdin) {
        inputPath = staging.Path("input.bmp");
        const int error = inputPath.empty() ? errno : CopyStandardInput(inputPath);
        if (error != 0) {
            console.Err("bmpcorners: cannot load standard input: " + SystemReason(error));
            return kExitInputRefused;
        }
    }
    std::string outputPath = file.output;
    int stagingError = 0;
    if (toStdout) {
        outputPath = staging.Path("output.bmp");
        stagingError = errno;
    }

    const CornerJobResult result =
        RunCornerJob(inputPath.c_str(), [&outputPath]() { return outputPath.c_str(); });
    if (result.loadOutcome != LoadOutcome::Loaded) {
        std::string message =
            "bmpcorners: cannot load " + inputName + ": " + LoadReason(inputPath, result);
        // The headers once more, for the hint: only a regular file can be read twice.
        std::error_code notRegular;
        const bool regular = std::filesystem::is_regular_file(inputPath, notRegular);
        const BmpInfoHeader header =
            regular ? ReadBmpInfoHeader(inputPath.c_str()) : BmpInfoHeader{};
        const std::string_view hint = RefusalHint(result.loadOutcome, regular ? &header : nullptr);
        if (!hint.empty()) message += "\nbmpcorners: hint: " + std::string(hint);
        console.Err(message);  // one call: the two lines stay together
        return kExitInputRefused;
    }
    if (toStdout) {
        // Standard output's failures are reported once, when it is closed.
        if (outputPath.empty() || !result.saved) {
            console.FailOut(outputPath.empty() ? stagingError : result.saveError);
            return kExitOutputFailed;
        }
        if (!CopyToStandardOutput(outputPath, console)) return kExitOutputFailed;
    } else if (!result.saved) {
        console.Err("bmpcorners: cannot write " + outputName + ": " +
                    SystemReason(result.saveError));
        return kExitOutputFailed;
    }
    if (verbose) {
        const std::string line = inputName + ": " + std::to_string(result.width) + " x " +
                                 std::to_string(result.height) + ", " +
                                 std::to_string(result.bitDepth) +
                                 (result.bitDepth == 1 ? " bit -> " : " bits -> ") + outputName;
        toStdout ? console.Err(line) : console.Out(line);
    }
    return kExitOk;
}

}  // namespace

int RunCornerFiles(const std::vector<CornerFile>& files, unsigned jobs, bool verbose,
                   Console& console) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> highest{kExitOk};
    const auto work = [&]() {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const int code = RunOne(files[i], verbose, console);
            int seen = highest.load();
            while (code > seen && !highest.compare_exchange_weak(seen, code)) {
            }
            console.FileDone();
        }
    };

    std::vector<std::jthread> helpers;
    const std::size_t threads = std::min<std::size_t>(jobs == 0 ? 1 : jobs, files.size());
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for: the rest still get done
        }
    }
    work();
    helpers.clear();  // joins them
    return highest.load();
}

}  // namespace vantrel
