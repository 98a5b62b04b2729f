// The output layer's system calls on POSIX systems (see system_calls.h).
#ifndef _WIN32

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "files/system_calls.h"

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

namespace vantrel::system_calls {

namespace {

// Follows a dangling symbolic link to the file it names, which is then created, so that
// the link stays a link. A link that leads nowhere after 40 steps is a loop.
int ResolveLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return 0;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.find_last_of('/');
        if (link[0] == '/' || slash == std::string::npos) {
            path = link;
        } else {
            path = path.substr(0, slash + 1) + link;
        }
    }
    return ELOOP;
}

int FlushDescriptor(int descriptor) {
#ifdef F_FULLFSYNC
    // macOS: fsync reaches the drive, not its medium; F_FULLFSYNC also empties its cache.
    if (fcntl(descriptor, F_FULLFSYNC) == 0) return 0;
#endif
    while (fsync(descriptor) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int OpenFolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

#ifdef __linux__
// File systems whose syncfs writes back every dirty file and commits its journal or log,
// so that one call holds the data of every file written on them. Any other kind (FUSE,
// NFS, SMB/CIFS, 9p, overlay, and every one not named here) flushes each file itself.
constexpr unsigned long kFlushTogether[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4 share it
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    F2FS_SUPER_MAGIC,
    0x5346544e,  // NTFS (ntfs3)
    0x2011BAB0,  // exFAT
    0x3153464a,  // JFS
    REISERFS_SUPER_MAGIC,
    0xbd00bd0,  // bcachefs
};

// File systems that allocate every block of a file at fallocate, so that a page of it
// written through a map needs no block, no reservation and no copy at its first write:
// such a write cannot fail, so cannot raise SIGBUS. btrfs (copy on write: its page
// faults reserve space and can find the disk full), NFS and FUSE (their page faults can
// fail) and every other kind are written instead. faster: where the map measured faster
// than writes, and is taken without being asked for. Nowhere yet: every page written
// through a map is first zeroed and faulted in, which cost more than the copy that a
// write makes (pictures of 64 to 192 MiB, --no-sync: the job 1.6 to 2.1 times as long
// on ext4, 2.0 to 2.7 times on XFS, 1.15 to 1.25 times on tmpfs; Save 2.6 to 2.9 times
// on ext4, 1.2 to 1.3 times on tmpfs).
struct MappedFileSystem {
    unsigned long type;
    bool faster;
};
constexpr MappedFileSystem kMapsSafely[] = {
    {EXT4_SUPER_MAGIC, false},
    {XFS_SUPER_MAGIC, false},
    {TMPFS_MAGIC, false},
};

// The inode flag of a folder whose names are compared without case (FS_CASEFOLD_FL,
// missing from older kernel headers).
constexpr unsigned kCaseFoldFlag = 0x40000000;

// Answers of a file system that cannot clone or copy between these two files (other file
// systems, no support): the bytes then go through the process as usual.
bool CannotShare(int error) {
    return error == EXDEV || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == ENOSYS || error == ENOTTY || error == EBADF || error == EPERM;
}
#endif

}  // namespace

int ResolveTarget(const char* utf8Path, Target& target) {
    target = Target{};
    // lstat first: for a name that is no link (the usual case) it says all that stat
    // would, and for a missing name also that no dangling link is there to follow.
    struct stat status {};
    const bool named = lstat(utf8Path, &status) == 0;
    const bool link = named && S_ISLNK(status.st_mode);
    if (named && (!link || stat(utf8Path, &status) == 0)) {
        if (S_ISDIR(status.st_mode)) return EISDIR;
        target.exists = true;
        target.renamable = S_ISREG(status.st_mode);
        target.owner = status.st_uid;
        target.group = status.st_gid;
        target.mode = status.st_mode & 07777;
        // Renaming needs only the folder's permission; a file its user may not write
        // stays refused, as it would be to any direct write.
        if (target.renamable && access(utf8Path, W_OK) != 0) return errno;
        // The file itself, links followed (also /dev/stdout redirected into a file).
        char* resolved = realpath(utf8Path, nullptr);
        target.path = resolved != nullptr ? resolved : utf8Path;
        std::free(resolved);
        return 0;
    }
    // Only a name that does not exist yet is made; any other failure (a link loop, a
    // folder that may not be searched) is the answer.
    if (errno != ENOENT) return errno;
    target.path = utf8Path;
    return link ? ResolveLinks(target.path) : 0;
}

int ResolveOutputName(const char* utf8Path, OutputName& output) {
    output = OutputName{};
    std::string path = utf8Path;
    if (const int error = ResolveLinks(path); error != 0) return error;
    const std::string folder = FolderOf(path);
    output.name = path.substr(NameStart(path));
    // The folder's own links are followed by opening it.
    const int descriptor = OpenFolder(folder);
    if (descriptor < 0) return errno;
    struct stat status {};
    int error = fstat(descriptor, &status) == 0 ? 0 : errno;
    output.device = static_cast<std::uint64_t>(status.st_dev);
    output.folder = static_cast<std::uint64_t>(status.st_ino);
#ifdef __linux__
    // A folder that folds case (ext4 and f2fs with casefold): one file for every casing.
    // Only ASCII letters are folded here; other letters are compared as spelled.
    int flags = 0;
    if (error == 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
        (static_cast<unsigned>(flags) & kCaseFoldFlag) != 0) {
        for (char& c : output.name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
#endif
    close(descriptor);
    if (output.name.empty() || output.name == "." || output.name == "..") error = EISDIR;
    return error;
}

bool IsStraightIn(const char* utf8Path) {
    struct stat status {};
    return stat(utf8Path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool IsStraightIn(const char*, const FileIdentity* found) {
    return found != nullptr && !found->regular && !found->folder;
}

std::FILE* CreateExclusive(const std::string& path) {
    // Open for reading too: a file mapped for writing must be (MappedOutput).
#ifdef __GLIBC__
    // x: O_EXCL, e: O_CLOEXEC; one open, without fdopen's look at the descriptor's flags.
    return std::fopen(path.c_str(), "w+xe");
#else
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        const int error = errno;
        close(descriptor);
        unlink(path.c_str());
        errno = error;
    }
    return stream;
#endif
}

int TakeOverOwnerAndMode(std::FILE* stream, const Target& target) {
    const int descriptor = fileno(stream);
    // Only root may hand a file to another owner (EPERM for everyone else, whose
    // temporary is theirs already, as a rewrite by any other tool would leave it).
    if (fchown(descriptor, target.owner, target.group) != 0 && errno != EPERM) return errno;
    // A file system without permission bits (FAT, some FUSE ones) has nothing to take.
    if (fchmod(descriptor, static_cast<mode_t>(target.mode)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOTSUP)
        return errno;
    return 0;
}

int RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int Rename(const std::string& path, const std::string& target, Durability) {
    return rename(path.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int FlushToDisk(std::FILE* stream) {
    return FlushDescriptor(fileno(stream));
}

int FlushFileToDisk(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    const int error = FlushDescriptor(descriptor);
    close(descriptor);
    return error;
}

// The folder's entries reach the disk: a rename into it is then durable. A folder that
// cannot be opened for reading (write and search permission only) is flushed with the
// rest of the system.
int FlushFolder(const std::string& path) {
    const int folder = OpenFolder(path);
    if (folder < 0) {
        sync();
        return 0;
    }
    int error = FlushDescriptor(folder);
    close(folder);
    // Some file systems cannot flush a folder by itself; their renames are synchronous.
    if (error == EINVAL || error == ENOTSUP) error = 0;
    return error;
}

bool IsRegularStream(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t StreamLength(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

bool FreeBytes(const std::string& folder, std::uint64_t& bytes) {
    struct statvfs status {};
    if (statvfs(folder.c_str(), &status) != 0) return false;
    bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    return true;
}

std::size_t NameStart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    return start == 0 ? "." : path.substr(0, start);
}

int ProbeFileSystem(const std::string& folder, FileSystem& fileSystem) {
    fileSystem = FileSystem{};
    const int descriptor = OpenFolder(folder);
    if (descriptor < 0) return errno;
    struct stat status {};
    int error = fstat(descriptor, &status) == 0 ? 0 : errno;
    fileSystem.device = static_cast<std::uint64_t>(status.st_dev);
#ifdef __linux__
    struct statfs kind {};
    if (error == 0 && fstatfs(descriptor, &kind) != 0) error = errno;
    const auto type = static_cast<unsigned long>(kind.f_type);
    fileSystem.flushesTogether =
        error == 0 && std::find(std::begin(kFlushTogether), std::end(kFlushTogether), type) !=
                          std::end(kFlushTogether);
#endif
    close(descriptor);
    return error;
}

int FlushFileSystem(const std::string& folder) {
#ifdef __linux__
    const int descriptor = OpenFolder(folder);
    if (descriptor < 0) return errno;
    const int error = syncfs(descriptor) == 0 ? 0 : errno;
    close(descriptor);
    return error;
#else
    (void)folder;
    return ENOTSUP;
#endif
}

int ShareRange(std::FILE* fromStream, std::FILE* toStream, std::uint64_t size, std::uint64_t& begin,
               std::uint64_t& end) {
#ifdef __linux__
    const int from = fileno(fromStream);
    const int to = fileno(toStream);
    // A host whose file offsets are narrower than the file takes the usual way.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) || begin >= end ||
        end > size)
        return ENOTSUP;
    const auto empty = [to](int error) {
        while (ftruncate(to, 0) != 0) {
            if (errno != EINTR) return errno;  // the file cannot be what it was
        }
        return error;
    };
    while (ftruncate(to, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return empty(errno);
    }
    struct stat status {};
    if (fstat(to, &status) != 0) return empty(errno);
    const std::uint64_t block =
        status.st_blksize > 0 ? static_cast<std::uint64_t>(status.st_blksize) : 4096;
    const std::uint64_t first = (begin + block - 1) / block * block;
    const std::uint64_t last = end / block * block;
    if (first < last) {
        file_clone_range range{};
        range.src_fd = from;
        range.src_offset = first;
        range.src_length = last - first;
        range.dest_offset = first;
        if (ioctl(to, FICLONERANGE, &range) == 0) {
            begin = first;
            end = last;
            return 0;
        }
        if (!CannotShare(errno)) return empty(errno);
    }
    // Copied by the kernel a page at a time: from a page's start, every page is one copy.
    begin = 0;
    loff_t in = 0;
    loff_t out = 0;
    std::uint64_t left = end;
    bool copiedAny = false;
    while (left > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        const ssize_t copied = copy_file_range(from, &in, to, &out, chunk, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) return empty(copiedAny || !CannotShare(errno) ? errno : ENOTSUP);
        if (copied == 0) return empty(ENODATA);  // the input shrank meanwhile
        copiedAny = true;
        left -= static_cast<std::uint64_t>(copied);
    }
    return 0;
#else
    (void)fromStream;
    (void)toStream;
    (void)size;
    (void)begin;
    (void)end;
    return ENOTSUP;
#endif
}

int ReserveAndMap(std::FILE* stream, std::uint64_t size, std::size_t length, bool onlyFaster,
                  std::uint8_t*& bytes) {
    bytes = nullptr;
#ifdef __linux__
    const int descriptor = fileno(stream);
    if (size == 0 || length > size ||
        size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return ENOTSUP;
    struct statfs kind {};
    if (fstatfs(descriptor, &kind) != 0) return ENOTSUP;
    const auto type = static_cast<unsigned long>(kind.f_type);
    const auto* known =
        std::find_if(std::begin(kMapsSafely), std::end(kMapsSafely),
                     [type](const MappedFileSystem& system) { return system.type == type; });
    if (known == std::end(kMapsSafely) || (onlyFaster && !known->faster)) return ENOTSUP;
    // fallocate, not posix_fallocate: where the file system cannot reserve, the C library
    // would write a byte into every block, which costs more than the map saves.
    while (fallocate(descriptor, 0, 0, static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return ENOTSUP;
        return errno;
    }
    if (MapForWriting(stream, 0, length, bytes) == 0) return 0;
    // A map refused (a stream not open for reading, say): the file empty again, written.
    while (ftruncate(descriptor, 0) != 0) {
        if (errno != EINTR) return errno;
    }
    return ENOTSUP;
#else
    (void)stream;
    (void)size;
    (void)length;
    (void)onlyFaster;
    return ENOTSUP;
#endif
}

int MapForWriting(std::FILE* stream, std::uint64_t offset, std::size_t length,
                  std::uint8_t*& bytes) {
    bytes = nullptr;
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(stream),
                        static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return errno;
    // No read-ahead on a fault: it would bring in large folios, and ext4 then marks the
    // whole folio dirty again at the fault of each of its pages.
    (void)madvise(mapped, length, MADV_RANDOM);
    bytes = static_cast<std::uint8_t*>(mapped);
    return 0;
}

void Unmap(std::uint8_t* bytes, std::size_t length) {
    // The written pages stay in the page cache, dirty, for the flush as any written file.
    (void)munmap(bytes, length);
}

std::size_t MapGranularity() {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void RunOverlapped(std::size_t count, unsigned threads,
                   const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto drain = [&]() {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // fewer at once; the rest still get done
        }
    }
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace vantrel::system_calls

#endif  // !_WIN32
