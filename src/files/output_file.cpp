#include "files/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <utility>

#include "files/file_stream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include "files/windows_api.h"
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#endif

namespace vantrel {

namespace {

// Tries before giving up on finding a free temporary name; each name is random, so a
// clash means another writer is at work in the same folder, and a few retries suffice.
constexpr int kNameAttempts = 64;

// A temporary name keeps at most this much of the target's name when the whole would
// be too long for the file system (names of up to 255 bytes are common limits).
constexpr std::size_t kShortNameBytes = 64;

// Whether one call flushes a whole file system (Linux's syncfs): a batch then flushes
// its files together instead of each as it is closed.
#ifdef __linux__
constexpr bool kSharedFlush = true;
#else
constexpr bool kSharedFlush = false;
#endif

// The one lock of this file's shared state. The Windows toolchain that builds the module
// has no std::mutex, so there it is a slim reader/writer lock.
class PlatformMutex {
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

template <typename Mutex>
class Held {
  public:
    explicit Held(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Held() { mutex_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    Mutex& mutex_;
};

// Every temporary that exists on disk, so that a process ending on a signal can remove
// them. A temporary is made and entered here under the lock, so none escapes the list.
struct LiveTemporaries {
    PlatformMutex mutex;
    std::vector<std::string> paths;
};

LiveTemporaries& Live() {
    static LiveTemporaries live;
    return live;
}

void Forget(const std::string& temporary) {
    LiveTemporaries& live = Live();
    const Held held(live.mutex);
    const auto at = std::find(live.paths.begin(), live.paths.end(), temporary);
    if (at != live.paths.end()) live.paths.erase(at);
}

std::string RandomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::seed_seq seed{
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
        counter.fetch_add(1), static_cast<std::uint64_t>(std::random_device{}())};
    std::mt19937_64 random(seed);
    std::string suffix(6, '0');
    for (char& c : suffix)
        c = kDigits[random() % (sizeof kDigits - 1)];
    return suffix;
}

std::size_t NameStart(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

// The folder that holds path, as a path that opens it.
std::string FolderOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    if (start == 0) return ".";
    return path.substr(0, start);
}

// "/a/b/pic.bmp" -> "/a/b/.pic.bmp.k3f9x0": hidden, beside the target (so on the same file
// system, where a rename is one step), and recognisably the target's. short keeps only the
// name's first bytes, cut at a character boundary, for a name near the system's limit.
std::string TemporaryName(const std::string& target, bool shortened) {
    const std::size_t start = NameStart(target);
    std::string name = target.substr(start);
    if (shortened && name.size() > kShortNameBytes) {
        std::size_t cut = kShortNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return target.substr(0, start) + "." + name + "." + RandomSuffix();
}

#ifdef _WIN32

int ErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Device names (NUL, CON, \\.\pipe\...) resolve into the device namespace and cannot be
// renamed over.
bool IsDevicePath(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return false;
    std::wstring full(length, L'\0');
    if (GetFullPathNameW(path.c_str(), length, full.data(), nullptr) == 0) return false;
    return full.starts_with(L"\\\\.\\");
}

// A new file at name, created exclusively, as a stream; null with errno set otherwise
// (EEXIST when the name is taken).
std::FILE* CreateExclusive(const std::string& name) {
    const std::wstring wide = WidePath(name.c_str());
    if (wide.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    // Shared for deletion only: a process ending on Ctrl-C removes its temporaries while
    // they are still open (RemoveTemporariesAndHold), which without it Windows refuses.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS ? EEXIST : ErrnoFromWindows(error);
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        DeleteFileW(wide.c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
        DeleteFileW(wide.c_str());
        errno = ENOMEM;
    }
    return stream;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(WidePath(path.c_str()).c_str()) != 0;
}

// Write-through: the rename is on the disk when the call returns.
int ReplaceTarget(const std::string& temporary, const std::string& target, Durability durability) {
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (durability == Durability::Durable) flags |= MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(WidePath(temporary.c_str()).c_str(), WidePath(target.c_str()).c_str(), flags) !=
        0) {
        return 0;
    }
    return ErrnoFromWindows(GetLastError());
}

int FlushToDisk(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return FlushFileBuffers(handle) != 0 ? 0 : ErrnoFromWindows(GetLastError());
}

bool IsRegularStream(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetFileType(handle) == FILE_TYPE_DISK;
}

std::uint64_t StreamLength(std::FILE* stream) {
    const long long length = _filelengthi64(_fileno(stream));
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// MOVEFILE_WRITE_THROUGH has put the name on the disk already.
int FlushFolder(const std::string& /*folder*/) {
    return 0;
}

#else

// Follows a dangling symbolic link to the file it names, which is then created, so that
// the link stays a link. A link that leads nowhere after 40 steps is a loop.
bool ResolveLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return true;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.find_last_of('/');
        if (link[0] == '/' || slash == std::string::npos) {
            path = link;
        } else {
            path = path.substr(0, slash + 1) + link;
        }
    }
    errno = ELOOP;
    return false;
}

std::FILE* CreateExclusive(const std::string& name) {
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int error = errno;
        close(descriptor);
        unlink(name.c_str());
        errno = error;
    }
    return stream;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

int ReplaceTarget(const std::string& temporary, const std::string& target, Durability) {
    return rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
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

int FlushToDisk(std::FILE* stream) {
    return FlushDescriptor(fileno(stream));
}

bool IsRegularStream(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t StreamLength(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

int OpenFolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

#endif

#ifdef __linux__
// Answers of a file system that cannot clone or copy between these two files (other file
// systems, no support): the bytes then go through the process as usual.
bool CannotShare(int error) {
    return error == EXDEV || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == ENOSYS || error == ENOTTY || error == EBADF || error == EPERM;
}

// Makes the empty file to size bytes long with the bytes begin to end - 1 of from in
// place: blocks shared where the file system can (FICLONERANGE, on whole blocks, so the
// range moves inward), else copied inside the kernel. False, with to empty again,
// where neither is possible.
bool ShareRange(int from, int to, std::uint64_t size, std::uint64_t& begin, std::uint64_t& end) {
    // A host whose file offsets are narrower than the file takes the usual way.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) || begin >= end ||
        end > size)
        return false;
    const auto empty = [to] {
        while (ftruncate(to, 0) != 0) {
            if (errno != EINTR) break;
        }
        return false;
    };
    while (ftruncate(to, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return empty();
    }
    struct stat status {};
    const std::uint64_t block = fstat(to, &status) == 0 && status.st_blksize > 0
                                    ? static_cast<std::uint64_t>(status.st_blksize)
                                    : 4096;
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
            return true;
        }
        if (!CannotShare(errno)) return empty();
    }
    auto in = static_cast<loff_t>(begin);
    auto out = static_cast<loff_t>(begin);
    std::uint64_t left = end - begin;
    while (left > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
        const ssize_t copied = copy_file_range(from, &in, to, &out, chunk, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) return empty();  // refused, or the input shrank meanwhile
        left -= static_cast<std::uint64_t>(copied);
    }
    return true;
}
#endif

// A new temporary for target, created exclusively and entered in the live list. Its mode
// is that of a new file (0666 less the umask) unless the target exists (existing: its
// status, else null), whose owner and permission bits it takes over. Null with errno
// set when none can be made.
#ifdef _WIN32
std::FILE* CreateTemporary(const std::string& target, std::string& temporary) {
#else
std::FILE* CreateTemporary(const std::string& target, std::string& temporary,
                           const struct stat* existing) {
#endif
    bool shortened = false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName(target, shortened);
        LiveTemporaries& live = Live();
        std::FILE* stream = nullptr;
        {
            const Held held(live.mutex);
            stream = CreateExclusive(name);
            if (stream != nullptr) live.paths.push_back(name);
        }
        if (stream == nullptr) {
            if (errno == EEXIST) continue;
            if (errno == ENAMETOOLONG && !shortened) {
                shortened = true;
                continue;
            }
            return nullptr;
        }
#ifndef _WIN32
        if (existing != nullptr) {
            const int descriptor = fileno(stream);
            // Only root may hand a file to another owner; for everyone else the temporary
            // is theirs already, as a rewrite by any other tool would leave it.
            if (fchown(descriptor, existing->st_uid, existing->st_gid) != 0) {
            }
            fchmod(descriptor, existing->st_mode & 07777);
        }
#endif
        temporary = name;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

// Removes a temporary that will not be put in place.
void Discard(const std::string& temporary) {
    RemoveFile(temporary);
    Forget(temporary);
}

// Renames a closed temporary over its target, then, when durable, flushes the folder.
int PutInPlace(const std::string& temporary, const std::string& target, Durability durability) {
    const int error = ReplaceTarget(temporary, target, durability);
    if (error != 0) {
        Discard(temporary);
        return error;
    }
    Forget(temporary);
    return durability == Durability::Durable ? FlushFolder(FolderOf(target)) : 0;
}

}  // namespace

bool WritesStraightIn(const char* utf8Path) {
    if (utf8Path == nullptr || *utf8Path == '\0') return false;
#ifdef _WIN32
    const std::wstring wide = WidePath(utf8Path);
    return !wide.empty() && IsDevicePath(wide);
#else
    struct stat status {};
    return stat(utf8Path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
#endif
}

OutputFile::~OutputFile() {
    Abandon();
}

void OutputFile::Abandon() noexcept {
    const int saved = errno;
    if (stream_ != nullptr && !borrowed_) std::fclose(stream_);
    stream_ = nullptr;
    borrowed_ = false;
    if (!temporary_.empty()) Discard(temporary_);
    temporary_.clear();
    errno = saved;
}

void OutputFile::Borrow(std::FILE* stream, Durability durability) {
    Abandon();
    stream_ = stream;
    borrowed_ = true;
    options_ = OutputOptions{};
    options_.durability = durability;
}

bool OutputFile::Open(const char* utf8Path, const OutputOptions& options) {
    Abandon();
    options_ = options;
    waiting_ = false;
    if (utf8Path == nullptr || *utf8Path == '\0') {
        errno = ENOENT;
        return false;
    }
#ifdef _WIN32
    target_ = utf8Path;
    const std::wstring wide = WidePath(utf8Path);
    if (wide.empty()) {
        errno = EINVAL;  // not UTF-8: no file can have this name
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return false;
    }
    const bool renamable = !IsDevicePath(wide);
#else
    struct stat status {};
    bool renamable = true;
    const bool exists = stat(utf8Path, &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return false;
        }
        renamable = S_ISREG(status.st_mode);
        // Renaming needs only the folder's permission; a file its user may not write
        // stays refused, as it would be to any direct write.
        if (renamable && access(utf8Path, W_OK) != 0) return false;
        // The file itself, links followed (also /dev/stdout redirected into a file).
        char* resolved = realpath(utf8Path, nullptr);
        target_ = resolved != nullptr ? resolved : utf8Path;
        std::free(resolved);
    } else {
        // Only a name that does not exist yet is made; any other failure (a link loop, a
        // folder that may not be searched) is the answer.
        if (errno != ENOENT) return false;
        target_ = utf8Path;
        if (!ResolveLinks(target_)) return false;
    }
#endif
    if (renamable) {
#ifdef _WIN32
        stream_ = CreateTemporary(target_, temporary_);
#else
        // A target that exists is the file stat found (links followed): the temporary
        // takes over its owner and mode.
        stream_ = CreateTemporary(target_, temporary_, exists ? &status : nullptr);
#endif
        return stream_ != nullptr;
    }
    // A device, a FIFO, a terminal or a socket: nothing to rename over, straight in.
    stream_ = OpenFile(utf8Path, "wb").release();
    return stream_ != nullptr;
}

bool OutputFile::StartAsCopyOf(std::FILE* input, std::uint64_t size, std::uint64_t& from,
                               std::uint64_t& to) {
#ifdef __linux__
    // Only a fresh temporary: a direct write or a borrowed stream has no blocks of its own.
    if (stream_ == nullptr || temporary_.empty() || std::ftell(stream_) != 0) return false;
    return ShareRange(fileno(input), fileno(stream_), size, from, to);
#else
    (void)input;
    (void)size;
    (void)from;
    (void)to;
    return false;
#endif
}

bool OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (stream_ == nullptr) {
        errno = EBADF;
        return false;
    }
    return vantrel::WriteAt(stream_, offset, bytes, count);
}

bool OutputFile::Commit() {
    if (stream_ == nullptr) {
        errno = EBADF;
        return false;
    }
    const bool durable = options_.durability == Durability::Durable;
    // Buffered bytes reach the file only on the flush; a full disk often shows only then.
    errno = 0;
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) error = errno != 0 ? errno : EIO;
    if (borrowed_) {
        // A stream the caller keeps: flushed to the disk only where it is a file.
        if (error == 0 && durable && IsRegularStream(stream_)) error = FlushToDisk(stream_);
        stream_ = nullptr;
        borrowed_ = false;
        errno = error;
        return error == 0;
    }
    // Where a batch flushes the whole file system at once, each file need not be.
    const bool sharedFlush = options_.batch != nullptr && kSharedFlush;
    if (error == 0 && durable && !temporary_.empty() && !sharedFlush) error = FlushToDisk(stream_);
    const std::uint64_t length = error == 0 ? StreamLength(stream_) : 0;
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    if (error == 0 && !closed) error = errno != 0 ? errno : EIO;
    stream_ = nullptr;
    if (error != 0) {
        Abandon();
        errno = error;
        return false;
    }
    if (temporary_.empty()) return true;
    const std::string temporary = std::move(temporary_);
    temporary_.clear();
    if (options_.batch != nullptr) {
        options_.batch->Add(temporary, target_, length, std::move(options_.done));
        waiting_ = true;
        return true;
    }
    error = PutInPlace(temporary, target_, options_.durability);
    errno = error;
    return error == 0;
}

struct CommitBatch::Lock : PlatformMutex {};

CommitBatch::CommitBatch() : lock_(new Lock) {}

CommitBatch::~CommitBatch() {
    // Files still waiting were never flushed: they are not reported done and go.
    for (const Waiting& file : waiting_)
        Discard(file.temporary);
    delete lock_;
}

void CommitBatch::Add(std::string temporary, std::string target, std::uint64_t bytes,
                      std::function<void(int error)> done) {
    std::vector<Waiting> full;
    {
        const Held held(*lock_);
        const auto now = std::chrono::steady_clock::now();
        if (waiting_.empty()) firstWaiting_ = now;
        waiting_.push_back(Waiting{std::move(temporary), std::move(target), std::move(done)});
        waitingBytes_ += bytes;
        if (waiting_.size() < kMaxFiles && waitingBytes_ < kMaxBytes &&
            now - firstWaiting_ < kMaxWait)
            return;
        full.swap(waiting_);
        waitingBytes_ = 0;
    }
    PutInPlace(full);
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

void CommitBatch::PutInPlace(std::vector<Waiting>& files) {
    if (files.empty()) return;
    std::vector<int> errors(files.size(), 0);
#ifdef __linux__
    // One flush of each file system holds every waiting file's data; then the renames;
    // then one flush of each folder holds them. A folder that cannot be opened is
    // flushed with the whole system instead.
    struct Folder {
        int descriptor = -1;  // -1: cannot be opened
        int dataError = 0;    // errno of its file system's flush
    };
    std::map<std::string, Folder> folders;
    for (const Waiting& file : files) {
        const std::string folder = FolderOf(file.target);
        if (folders.find(folder) == folders.end()) folders[folder].descriptor = OpenFolder(folder);
    }
    bool everyFolderOpen = true;
    std::map<dev_t, int> flushedDevices;  // device -> errno of its flush
    for (auto& [path, folder] : folders) {
        struct stat status {};
        if (folder.descriptor < 0 || fstat(folder.descriptor, &status) != 0) {
            everyFolderOpen = false;
            continue;
        }
        auto flushed = flushedDevices.find(status.st_dev);
        if (flushed == flushedDevices.end()) {
            const int error = syncfs(folder.descriptor) == 0 ? 0 : errno;
            flushed = flushedDevices.emplace(status.st_dev, error).first;
        }
        folder.dataError = flushed->second;
    }
    if (!everyFolderOpen) sync();
    for (std::size_t i = 0; i < files.size(); ++i)
        errors[i] = folders[FolderOf(files[i].target)].dataError;
#endif
    std::map<std::string, int> folderErrors;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (errors[i] != 0) {
            Discard(files[i].temporary);
            continue;
        }
        errors[i] = ReplaceTarget(files[i].temporary, files[i].target, Durability::Durable);
        if (errors[i] != 0) {
            Discard(files[i].temporary);
            continue;
        }
        Forget(files[i].temporary);
        folderErrors.emplace(FolderOf(files[i].target), 0);
    }
#ifdef __linux__
    for (auto& [folder, error] : folderErrors) {
        const int descriptor = folders[folder].descriptor;
        if (descriptor < 0) continue;  // the sync below
        error = FlushDescriptor(descriptor);
        if (error == EINVAL || error == ENOTSUP) error = 0;
    }
    if (!everyFolderOpen) sync();
    for (auto& [path, folder] : folders)
        if (folder.descriptor >= 0) close(folder.descriptor);
#else
    for (auto& [folder, error] : folderErrors)
        error = FlushFolder(folder);
#endif
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (errors[i] == 0) errors[i] = folderErrors[FolderOf(files[i].target)];
        if (files[i].done) files[i].done(errors[i]);
    }
}

void RemoveTemporariesAndHold() {
    LiveTemporaries& live = Live();
    live.mutex.lock();  // never unlocked: no temporary is made or renamed after this
    for (const std::string& path : live.paths)
        RemoveFile(path);
}

}  // namespace vantrel
