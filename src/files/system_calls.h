// The few system calls the output layer makes, one definition per system:
// system_calls_posix.cpp and system_calls_windows.cpp. Each returns 0 or an errno value
// (or a stream, null with errno set), so the layer above never looks at a system's own
// error form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "files/file_stream.h"
#include "vantrel/bitmap_image.h"

#ifdef _WIN32
#include "files/windows_api.h"
#else
#include <mutex>
#endif

namespace vantrel::system_calls {

// The output layer's locks. The Windows toolchain that builds the module has no
// std::mutex, so there it is a slim reader/writer lock.
class Mutex {
  public:
#ifdef _WIN32
    void lock() {
        AcquireSRWLockExclusive(&lock_);
    }
    void unlock() {
        ReleaseSRWLockExclusive(&lock_);
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void lock() {
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
    }

  private:
    std::mutex mutex_;
#endif
};

class Held {
  public:
    explicit Held(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Held() { mutex_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    Mutex& mutex_;
};

// Where an output goes, as the system resolves its path.
struct Target {
    std::string path;       // the file that receives the picture, symbolic links followed
    bool exists = false;    // the temporary then takes over its owner and mode
    bool renamable = true;  // a regular file or a new name; else written straight in
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;  // permission bits
};

// Resolves an output path (links followed, dangling ones to the file they name). 0, or
// errno: EISDIR for a folder, the system's answer for a file its user may not write, a
// link loop or a folder that may not be searched.
int ResolveTarget(const char* utf8Path, Target& target);

// The file an output path would write, as the file system tells files apart: the folder
// that holds it (its device and file number) and its name there, after every symbolic
// link is followed (a dangling one to the file it would create), the name folded where
// the folder compares names without case. 0 or errno (the folder does not exist, say).
struct OutputName {
    std::uint64_t device = 0;
    std::uint64_t folder = 0;
    std::string name;
};
int ResolveOutputName(const char* utf8Path, OutputName& output);

// Whether the path names a device, a FIFO, a terminal or a socket: nothing to rename over.
bool IsStraightIn(const char* utf8Path);
// The same from the path's identity (found), or null where the path names nothing.
bool IsStraightIn(const char* utf8Path, const FileIdentity* found);

// A new file at path, created exclusively (EEXIST when the name is taken), as a stream.
std::FILE* CreateExclusive(const std::string& path);

// Gives a new temporary the target's owner (where the user may: only root may hand a file
// to another) and permission bits. 0 or errno.
int TakeOverOwnerAndMode(std::FILE* stream, const Target& target);

// 0 or errno.
int RemoveFile(const std::string& path);

// Renames path over target; with Durable, the rename itself is on the disk where the
// system can say so in the call (Windows' write-through). 0 or errno.
int Rename(const std::string& path, const std::string& target, Durability durability);

// The stream's file data on the disk. 0 or errno.
int FlushToDisk(std::FILE* stream);

// The file at path on the disk, opened anew for it (a closed temporary). 0 or errno.
int FlushFileToDisk(const std::string& path);

// The folder's names on the disk (renames into it included). 0 or errno; 0 where the
// file system's renames are on the disk when they return.
int FlushFolder(const std::string& folder);

bool IsRegularStream(std::FILE* stream);
std::uint64_t StreamLength(std::FILE* stream);

// The bytes an unprivileged user may still write on the file system that holds folder.
// False where the system cannot say.
bool FreeBytes(const std::string& folder, std::uint64_t& bytes);

// Where a path's last name starts; the folder that holds it, as a path that opens it.
std::size_t NameStart(const std::string& path);
std::string FolderOf(const std::string& path);

// A file system, as learned from a folder on it: which one (for sharing one flush among
// its files) and whether one flush of it writes back every file's data.
struct FileSystem {
    std::uint64_t device = 0;
    // syncfs writes back every dirty file of it (ext4, XFS, btrfs, f2fs and the like);
    // false for FUSE, NFS, SMB, 9p and any kind this code does not know, whose files are
    // each flushed with fsync.
    bool flushesTogether = false;
};
// 0 or errno (the folder cannot be opened or asked).
int ProbeFileSystem(const std::string& folder, FileSystem& fileSystem);
// Every file's data on the file system that holds folder (only where flushesTogether).
int FlushFileSystem(const std::string& folder);

// Makes the fresh file to (at offset 0, empty) size bytes long with the bytes begin to
// end - 1 of from in place: blocks shared where the file system can (on whole blocks,
// so the range moves inward), else copied inside the kernel from the file's start, where
// such a copy runs fastest (begin then 0: the bytes before it are the caller's to write
// over). 0, or errno with to empty
// again: ENOTSUP where the system can do neither, another errno for a failure (EIO,
// ENOSPC; ENODATA when from holds fewer bytes than asked).
int ShareRange(std::FILE* from, std::FILE* to, std::uint64_t size, std::uint64_t& begin,
               std::uint64_t& end);

// Writing an output through a map of it (mapped_output.h). Only where the file system
// has given every block at fallocate, so that a write into the map needs nothing more of
// it and cannot fault: ext4, XFS and tmpfs on Linux. Elsewhere the output is written.
//
// Makes the fresh, empty file size bytes long, every block reserved, and maps its first
// length bytes (at most size) for writing into bytes. onlyFaster: only on a file system
// where the map measured faster than writes (none yet). 0; ENOTSUP where it is not to be
// mapped (another file system, no fallocate, a map refused) and is as it was; another
// errno (ENOSPC, EDQUOT, EFBIG) where it cannot have that size, a failure of the output.
int ReserveAndMap(std::FILE* stream, std::uint64_t size, std::size_t length, bool onlyFaster,
                  std::uint8_t*& bytes);
// Maps length bytes of the stream's file from offset (a multiple of MapGranularity) for
// writing, the pages made ready for it. 0 or errno.
int MapForWriting(std::FILE* stream, std::uint64_t offset, std::size_t length,
                  std::uint8_t*& bytes);
void Unmap(std::uint8_t* bytes, std::size_t length);
std::size_t MapGranularity();

// Runs work(0) ... work(count - 1), up to threads of them at once (threads of this
// call's own, where the system has them), and returns once all are done.
void RunOverlapped(std::size_t count, unsigned threads,
                   const std::function<void(std::size_t)>& work);

}  // namespace vantrel::system_calls
