#include "corner_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "corner_job/corner_job.h"
#include "process_guard.h"
#include "refusal_hints.h"
#include "system_reason.h"
#include "utf8_names.h"
#include "worker_threads.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vantrel {

namespace {

// Files of a batch flushed at once where their file system flushes each by itself (FUSE,
// NFS, SMB): enough to hide a round trip each, few enough for a small server.
constexpr unsigned kFlushThreads = 8;

// How often the batch's timer looks again when no file waits, or a new one may have
// started waiting: a finished file waits at most the batch's time and this.
constexpr std::chrono::milliseconds kTimerTick{250};

// Why the input was refused, in the user's terms.
std::string LoadReason(const CornerFile& file, const CornerJobResult& result) {
    std::error_code ignored;
    if (file.input != "-" && std::filesystem::is_directory(PathFromUtf8(file.input), ignored))
        return "is a directory";
    if (result.loadOutcome == LoadOutcome::CannotOpen) return SystemReason(result.loadError);
    std::string reason = DescribeLoadOutcome(result.loadOutcome);
    if (result.loadOutcome == LoadOutcome::NotBmp && file.input != "-") {
        const std::string start = FileStart(file.input.c_str());
        const std::string_view what =
            ForeignFormat(reinterpret_cast<const std::uint8_t*>(start.data()), start.size());
        if (!what.empty()) reason += " (" + std::string(what) + ")";
    }
    return reason;
}

// Standard input as a stream of its own, read straight through the reader: descriptor 0
// stays open, so no file made later can take its number.
FileHandle OpenStandardInput() {
#ifdef _WIN32
    const int copy = _dup(0);
    if (copy < 0) return FileHandle{};
    _setmode(copy, _O_BINARY);  // see UseBinaryMode
    FileHandle stream{_fdopen(copy, "rb")};
    if (!stream) _close(copy);
#else
    const int copy = dup(STDIN_FILENO);
    if (copy < 0) return FileHandle{};
    FileHandle stream{fdopen(copy, "rb")};
    if (!stream) close(copy);
#endif
    return stream;
}

// What the -v line adds about a file that did not come out as it went in.
std::string Notes(const CornerJobResult& result) {
    std::string notes;
    const auto height = static_cast<std::size_t>(result.height);
    if (result.rowsHeld < height) {
        notes += "; cut short: " + std::to_string(result.rowsHeld) + " of " +
                 std::to_string(height) + " pixel rows present, the rest ";
        notes += result.bitDepth == 16 && !result.compressedInput ? "repeat the last pixel read"
                                                                  : "white";
    }
    if (result.compressedInput) notes += "; written uncompressed: larger than the input";
    if (result.alphaDropped) notes += "; alpha dropped: 16-bit pixels keep none";
    return notes;
}

// A full disk, or the user's quota used up (where the system has quotas).
bool IsDiskFull(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

// The line a file gets once its output is in place or has failed; its exit code.
int Report(const CornerFile& file, const CornerJobResult& result, bool verbose, Console& console) {
    const bool toStdout = file.output == "-";
    const std::string outputName = toStdout ? "standard output" : file.output;
    if (!result.saved) {
        if (toStdout) {
            // Standard output's failures are reported once, when it is closed.
            console.FailOut(result.saveError);
        } else if (result.placed) {
            console.Err("bmpcorners: " + outputName +
                        " was written, but its folder could not be flushed: " +
                        SystemReason(result.saveError));
        } else {
            console.Err("bmpcorners: cannot write " + outputName + ": " +
                        SystemReason(result.saveError));
        }
        return kExitOutputFailed;
    }
    if (verbose) {
        const std::string inputName = file.input == "-" ? "standard input" : file.input;
        const std::string line = inputName + ": " + std::to_string(result.width) + " x " +
                                 std::to_string(result.height) + ", " +
                                 std::to_string(result.bitDepth) +
                                 (result.bitDepth == 1 ? " bit -> " : " bits -> ") + outputName;
        toStdout ? console.Err(line + Notes(result)) : console.Out(line + Notes(result));
    }
    return kExitOk;
}

// Runs the job on one file. record hears its exit code once the file is done: at once,
// or when the batch it waits in is flushed.
// full is shared by every job of a batch and held alone by a job tried again after a
// full disk, which then has the disk to itself, as it would alone.
void RunOne(const CornerFile& file, const CornerRunSettings& settings, CommitBatch* batch,
            std::shared_mutex& full, Console& console, const std::function<void(int)>& record) {
    // A - on a standard stream that was closed names no stream: the null device the
    // guard put there would read as an empty file and swallow a picture.
    if (file.output == "-" && StandardDescriptorWasClosed(1)) {
        console.Err("bmpcorners: cannot write standard output: " + SystemReason(EBADF));
        record(kExitOutputFailed);
        return;
    }
#ifdef _WIN32
    // No Windows file name holds * or ?: such an input is a pattern the C runtime found
    // nothing for and left as it was.
    if (file.input.find_first_of("*?") != std::string::npos) {
        console.Err("bmpcorners: no file matches " + file.input);
        record(kExitInputRefused);
        return;
    }
#endif
    CornerJobInput input;
    input.forms = settings.forms;
    if (file.input == "-" && StandardDescriptorWasClosed(0)) {
        console.Err("bmpcorners: cannot load standard input: " + SystemReason(EBADF));
        record(kExitInputRefused);
        return;
    }
    if (file.input == "-") {
        input.stream = OpenStandardInput();
        if (!input.stream) {
            console.Err("bmpcorners: cannot load standard input: " + SystemReason(errno));
            record(kExitInputRefused);
            return;
        }
    } else {
        input.path = file.input.c_str();
    }
    CornerJobOutput output;
    if (file.output == "-") {
        UseBinaryMode(stdout);
        output.stream = stdout;
    } else {
        output.path = [&file]() { return file.output.c_str(); };
    }
    output.durability = settings.durability;
    output.batch = batch;
    output.whenDone = [&file, &settings, &console, record](const CornerJobResult& done) {
        record(Report(file, done, settings.verbose, console));
    };

    CornerJobResult result;
    {
        const std::shared_lock shared(full);
        result = RunCornerJob(std::move(input), output);
    }
    // A full disk in a batch may be full of its waiting temporaries: once they are in
    // place (which gives back the space of the files they replace) the file is tried
    // once more, as it would go through alone. Standard input cannot be read twice.
    const bool diskFull =
        !result.saved && !result.waiting && !result.placed && IsDiskFull(result.saveError);
    if (diskFull && batch != nullptr && file.input != "-" &&
        result.loadOutcome == LoadOutcome::Loaded && !result.inputFailed) {
        const std::unique_lock alone(full);
        batch->Flush();
        CornerJobInput again;
        again.path = file.input.c_str();
        result = RunCornerJob(std::move(again), output);
    }
    if (result.inputFailed) {
        const std::string inputName = file.input == "-" ? "standard input" : file.input;
        console.Err("bmpcorners: cannot load " + inputName + ": " +
                    (result.readError == ENODATA ? std::string("the file changed while it was read")
                                                 : SystemReason(result.readError)));
        record(kExitInputRefused);
        return;
    }
    if (result.loadOutcome != LoadOutcome::Loaded) {
        const std::string inputName = file.input == "-" ? "standard input" : file.input;
        std::string message =
            "bmpcorners: cannot load " + inputName + ": " + LoadReason(file, result);
        const std::string_view hint = RefusalHint(result.loadOutcome, &result.infoHeader);
        if (!hint.empty()) message += "\nbmpcorners: hint: " + std::string(hint);
        console.Err(message);  // one call: the two lines stay together
        record(kExitInputRefused);
        return;
    }
    if (!result.waiting) record(Report(file, result, settings.verbose, console));
}

}  // namespace

int RunCornerFiles(const std::vector<CornerFile>& files, const CornerRunSettings& settings,
                   Console& console) {
    // Several durable files share their flushes: each waits, closed, until a batch of them
    // is flushed at once. One file alone is flushed by itself.
    std::unique_ptr<CommitBatch> batch;
    if (settings.durability == Durability::Durable && files.size() > 1)
        batch = std::make_unique<CommitBatch>(kFlushThreads);

    std::atomic<int> highest{kExitOk};
    const std::function<void(int)> record = [&highest, &console](int code) {
        int seen = highest.load();
        while (code > seen && !highest.compare_exchange_weak(seen, code)) {
        }
        console.FileDone();
    };
    std::shared_mutex full;
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        for (std::size_t i = next++; i < files.size(); i = next++)
            RunOne(files[i], settings, batch.get(), full, console, record);
    };

    // The batch's timer: a file that has waited its time is put in place even when no
    // other joins (the next input may be slow to come, a FIFO, say).
    std::jthread timer;
    if (batch) {
        try {
            timer = std::jthread([&batch](const std::stop_token& stop) {
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                while (!stop.stop_requested()) {
                    const auto now = std::chrono::steady_clock::now();
                    wake.wait_until(lock, stop, std::min(batch->DueAt(), now + kTimerTick),
                                    [] { return false; });
                    batch->FlushIfDue();
                }
            });
        } catch (const std::system_error&) {
            // No timer: files then wait for the next to join or for the end.
        }
    }
    RunOnThreads(std::min<std::size_t>(settings.jobs == 0 ? 1 : settings.jobs, files.size()), work);
    timer = std::jthread();  // stops and joins it
    if (batch) batch->Flush();
    return highest.load();
}

}  // namespace vantrel
