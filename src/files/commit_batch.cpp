#include "files/commit_batch.h"

#include <map>
#include <utility>

#include "files/system_calls.h"
#include "files/temporary_file.h"

namespace vantrel {

using system_calls::Held;

struct CommitBatch::Lock : system_calls::Mutex {};

CommitBatch::CommitBatch(unsigned flushThreads)
    : lock_(new Lock), flushThreads_(flushThreads == 0 ? 1 : flushThreads) {}

CommitBatch::~CommitBatch() {
    // Files still waiting were never flushed: they are not reported done and go.
    for (const Waiting& file : waiting_)
        RemoveTemporary(file.temporary);
    delete lock_;
}

void CommitBatch::Add(std::string temporary, std::string target, std::uint64_t bytes,
                      Durability durability, std::function<void(int error, bool placed)> done) {
    // Asked before the lock: a system call for each file, not to be held up by others.
    std::uint64_t free = 0;
    const bool freeKnown = system_calls::FreeBytes(system_calls::FolderOf(target), free);
    std::vector<Waiting> full;
    {
        const Held held(*lock_);
        const auto now = std::chrono::steady_clock::now();
        if (waiting_.empty()) firstWaiting_ = now;
        waiting_.push_back(
            Waiting{std::move(temporary), std::move(target), durability, std::move(done)});
        waitingBytes_ += bytes;
        if (waiting_.size() < kMaxFiles && waitingBytes_ < kMaxBytes &&
            now - firstWaiting_ < kMaxWait && (!freeKnown || waitingBytes_ <= free))
            return;
        full.swap(waiting_);
        waitingBytes_ = 0;
    }
    PutInPlace(full);
}

std::chrono::steady_clock::time_point CommitBatch::DueAt() const {
    const Held held(*lock_);
    return waiting_.empty() ? std::chrono::steady_clock::time_point::max()
                            : firstWaiting_ + kMaxWait;
}

void CommitBatch::FlushIfDue() {
    std::vector<Waiting> files;
    {
        const Held held(*lock_);
        if (waiting_.empty() || std::chrono::steady_clock::now() < firstWaiting_ + kMaxWait) return;
        files.swap(waiting_);
        waitingBytes_ = 0;
    }
    PutInPlace(files);
}

void CommitBatch::Flush() {
    std::vector<Waiting> files;
    {
        const Held held(*lock_);
        files.swap(waiting_);
        waitingBytes_ = 0;
    }
    PutInPlace(files);
}

void CommitBatch::PutInPlace(std::vector<Waiting>& files) const {
    if (files.empty()) return;
    std::vector<int> errors(files.size(), 0);

    // Each folder's file system: one flush of it where that holds every file's data.
    struct Folder {
        system_calls::FileSystem fileSystem;
        int error = 0;  // of asking, or of its file system's shared flush
        bool renamedInto = false;
    };
    std::map<std::string, Folder> folders;
    std::map<std::uint64_t, int> flushedDevices;  // device -> errno of its shared flush
    for (const Waiting& file : files) {
        if (file.durability != Durability::Durable) continue;
        const std::string name = system_calls::FolderOf(file.target);
        if (folders.contains(name)) continue;
        Folder& folder = folders[name];
        // A folder that cannot be asked has its files flushed one by one.
        if (system_calls::ProbeFileSystem(name, folder.fileSystem) != 0) continue;
        if (!folder.fileSystem.flushesTogether) continue;
        auto flushed = flushedDevices.find(folder.fileSystem.device);
        if (flushed == flushedDevices.end())
            flushed = flushedDevices
                          .emplace(folder.fileSystem.device, system_calls::FlushFileSystem(name))
                          .first;
        folder.error = flushed->second;
    }

    // The rest flush their files each, several at once: a network or FUSE file system
    // answers each flush after a round trip, which overlapping hides.
    std::vector<std::size_t> each;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].durability != Durability::Durable) continue;
        const Folder& folder = folders[system_calls::FolderOf(files[i].target)];
        if (folder.fileSystem.flushesTogether)
            errors[i] = folder.error;
        else
            each.push_back(i);
    }
    system_calls::RunOverlapped(each.size(), flushThreads_, [&](std::size_t k) {
        errors[each[k]] = system_calls::FlushFileToDisk(files[each[k]].temporary);
    });

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (errors[i] != 0) {
            RemoveTemporary(files[i].temporary);
            continue;
        }
        errors[i] = RenameTemporary(files[i].temporary, files[i].target, files[i].durability);
        if (errors[i] == 0 && files[i].durability == Durability::Durable)
            folders[system_calls::FolderOf(files[i].target)].renamedInto = true;
    }
    std::map<std::string, int> folderErrors;
    for (auto& [name, folder] : folders)
        if (folder.renamedInto) folderErrors[name] = system_calls::FlushFolder(name);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool placed = errors[i] == 0;
        if (placed && files[i].durability == Durability::Durable)
            errors[i] = folderErrors[system_calls::FolderOf(files[i].target)];
        if (files[i].done) files[i].done(errors[i], placed && errors[i] != 0);
    }
}

}  // namespace vantrel
