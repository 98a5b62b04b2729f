// A file being written the way careful tools write one: into a new temporary beside the
// target, flushed to the disk, renamed over the target, and the folder flushed, so that
// once the output is reported done it survives a crash of the machine, and until then
// the target keeps its old content. A failure, a kill or a power cut never leaves the
// target half-written. Only targets that cannot be renamed over (devices, FIFOs,
// terminals, sockets) are written directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {

class CommitBatch;

struct OutputOptions {
    Durability durability = Durability::Durable;
    // When set, Commit leaves the closed temporary to the batch, which puts many outputs
    // in place with a few shared flushes; done then hears how it went.
    CommitBatch* batch = nullptr;
    std::function<void(int error)> done;
};

// Whether an output at this path is written straight into its target, having nothing
// to rename over: it exists and is a device, a FIFO, a terminal or a socket.
bool WritesStraightIn(const char* utf8Path);

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output that was not committed is abandoned: its temporary is removed.
    ~OutputFile();

    // Opens the output for the UTF-8 path. False, with errno saying why, when it cannot
    // be opened; nothing has changed on disk then.
    bool Open(const char* utf8Path, const OutputOptions& options = {});
    // Writes into a stream the caller owns and keeps open (standard output); Commit
    // flushes it, and to the disk when it is a regular file.
    void Borrow(std::FILE* stream, Durability durability);
    std::FILE* Stream() const { return stream_; }
    // Makes the fresh temporary a file of size bytes whose bytes from from to to - 1 are
    // those of input, an open regular file that holds them: its blocks shared where the
    // file system can (from and to then move inward to whole blocks), else copied inside
    // the kernel. Every other byte is the caller's to write (WriteAt and the stream, which
    // stays at offset 0). False where the system can do neither; the output is then as it
    // was.
    bool StartAsCopyOf(std::FILE* input, std::uint64_t size, std::uint64_t& from,
                       std::uint64_t& to);
    // Writes bytes at offset, after what the stream holds; for an output started as a
    // copy. False with errno set on failure.
    bool WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // Closes the stream and puts the complete file in place. False, with errno saying
    // why, when any step failed; the target then holds what it held before (a direct
    // write excepted) and no temporary is left. With a batch, true means handed over.
    bool Commit();
    // Whether Commit left the file to the batch, which tells options.done how it went.
    bool Waiting() const { return waiting_; }

  private:
    void Abandon() noexcept;

    std::FILE* stream_ = nullptr;
    bool borrowed_ = false;
    bool waiting_ = false;
    OutputOptions options_;
    std::string target_;     // the file that receives the picture, symbolic links followed
    std::string temporary_;  // empty for a direct write
};

// Closed temporaries waiting to be put in place together. Flush makes their data durable
// with one flush of each file system (where the system has such a call; elsewhere each
// file was flushed as it was closed), renames each over its target, then flushes each
// folder once: a batch of thousands of files pays for a few flushes, not two per file.
// Every waiting temporary is still a temporary: it is removed on failure, on a signal
// (RemoveTemporariesAndHold) and when the batch is destroyed unflushed.
class CommitBatch {
  public:
    // Flush once this many files or bytes wait, which bounds the extra disk space that
    // temporaries hold beside the originals they replace, or once the first has waited
    // this long, so that a slow batch still shows files done as it goes.
    static constexpr std::size_t kMaxFiles = 256;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{256} << 20;
    static constexpr std::chrono::milliseconds kMaxWait{1000};

    CommitBatch();
    ~CommitBatch();
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    // Takes over a closed temporary of bytes bytes; flushes the batch when it is full.
    // Safe to call from several threads.
    void Add(std::string temporary, std::string target, std::uint64_t bytes,
             std::function<void(int error)> done);
    // Puts every waiting file in place and tells each its outcome (0: durable and in
    // place). Safe to call from several threads.
    void Flush();

  private:
    struct Waiting {
        std::string temporary;
        std::string target;
        std::function<void(int error)> done;
    };
    static void PutInPlace(std::vector<Waiting>& files);

    struct Lock;
    Lock* lock_;
    std::vector<Waiting> waiting_;
    std::uint64_t waitingBytes_ = 0;
    std::chrono::steady_clock::time_point firstWaiting_;
};

// For a process about to end on a signal: removes every live temporary of every output,
// waiting or being written, and keeps any new one from being made. Never returns the
// process to normal work: the caller ends it.
void RemoveTemporariesAndHold();

}  // namespace vantrel
