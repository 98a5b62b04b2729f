// Closed temporaries waiting to be put in place together.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {

// Flush makes the waiting files' data durable, renames each over its target, then flushes
// each folder once. How the data is made durable depends on the file system: where one
// flush of it writes back every file (ext4, XFS, btrfs, f2fs and the like) that one flush
// serves every file on it; elsewhere (FUSE, NFS, SMB, 9p, any other) each file is flushed
// by itself, several at once. A batch of thousands of files thus pays for a few flushes,
// or for its files' flushes overlapped, not for two flushes per file one after another.
// Every waiting temporary is still a temporary: it is removed on failure, on a signal
// (RemoveTemporariesAndHold) and when the batch is destroyed unflushed.
class CommitBatch {
  public:
    // Flush once this many files or bytes wait, which bounds the extra disk space that
    // temporaries hold beside the originals they replace, or once the first has waited
    // this long, so that a slow batch still shows files done as it goes. A flush also
    // comes once the waiting files hold more than the space left on the file system of
    // the last one: putting them in place gives back the space of what they replace.
    static constexpr std::size_t kMaxFiles = 256;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{256} << 20;
    static constexpr std::chrono::milliseconds kMaxWait{1000};

    // flushThreads: how many files' own flushes may run at once, on threads of the
    // batch's own; 1 keeps every flush on the thread that calls Flush or Add.
    explicit CommitBatch(unsigned flushThreads = 1);
    ~CommitBatch();
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    // Takes over a closed temporary of bytes bytes; flushes the batch when it is full.
    // Safe to call from several threads.
    void Add(std::string temporary, std::string target, std::uint64_t bytes, Durability durability,
             std::function<void(int error, bool placed)> done);
    // When the first waiting file will have waited kMaxWait (time_point::max() when none
    // waits), and the flush of what waits once that time has come: a caller's timer
    // calls these, so that no finished file waits for another to join.
    std::chrono::steady_clock::time_point DueAt() const;
    void FlushIfDue();
    // Puts every waiting file in place and tells each its outcome: error 0, durable and
    // in place; else errno, with placed true where the file was renamed over its target
    // and only its folder's flush failed. Safe to call from several threads.
    void Flush();

  private:
    struct Waiting {
        std::string temporary;
        std::string target;
        Durability durability;
        std::function<void(int error, bool placed)> done;
    };
    void PutInPlace(std::vector<Waiting>& files) const;

    struct Lock;
    Lock* lock_;
    unsigned flushThreads_;
    std::vector<Waiting> waiting_;
    std::uint64_t waitingBytes_ = 0;
    std::chrono::steady_clock::time_point firstWaiting_;
};

}  // namespace vantrel
