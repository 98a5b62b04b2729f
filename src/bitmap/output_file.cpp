#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <random>

#include "file_stream.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

// Tries before giving up on finding a free temporary name; each name is random, so a
// clash means another writer is at work in the same folder, and a few retries suffice.
constexpr int kNameAttempts = 64;

// "/a/b/pic.bmp" -> "/a/b/.pic.bmp.k3f9x0": hidden, beside the target (so on the same file
// system, where a rename is one step), and recognisably the target's.
std::string TemporaryName(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::seed_seq seed{static_cast<std::uint64_t>(
                           std::chrono::steady_clock::now().time_since_epoch().count()),
                       counter.fetch_add(1), static_cast<std::uint64_t>(std::random_device{}())};
    std::mt19937_64 random(seed);
    std::string suffix(6, '0');
    for (char& c : suffix) c = kDigits[random() % (sizeof kDigits - 1)];

#ifdef _WIN32
    const std::size_t slash = target.find_last_of("/\\");
#else
    const std::size_t slash = target.find_last_of('/');
#endif
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + "." + target.substr(nameStart) + "." + suffix;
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

// A new temporary for target, created exclusively; null when none can be made.
std::FILE* CreateTemporary(const std::string& target, std::string& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName(target);
        const std::wstring wide = WidePath(name.c_str());
        if (wide.empty()) return nullptr;
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (descriptor == -1) {
            CloseHandle(handle);
            DeleteFileW(wide.c_str());
            return nullptr;
        }
        std::FILE* stream = _fdopen(descriptor, "wb");
        if (stream == nullptr) {
            _close(descriptor);
            DeleteFileW(wide.c_str());
            return nullptr;
        }
        temporary = name;
        return stream;
    }
    return nullptr;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(WidePath(path.c_str()).c_str()) != 0;
}

bool ReplaceTarget(const std::string& temporary, const std::string& target) {
    if (MoveFileExW(WidePath(temporary.c_str()).c_str(), WidePath(target.c_str()).c_str(),
                    MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    errno = ErrnoFromWindows(GetLastError());
    return false;
}

#else

// Follows a dangling symbolic link to the file it names, which is then created, so that
// the link stays a link.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = path.find_last_of('/');
        if (link[0] == '/' || slash == std::string::npos) {
            path = link;
        } else {
            path = path.substr(0, slash + 1) + link;
        }
    }
    return path;  // a loop: opening it gives the system's reason (ELOOP)
}

// A new temporary for target, created exclusively. Its mode is that of a new file
// (0666 less the umask) unless the target exists, whose owner and permission bits it
// takes over. Null when none can be made.
std::FILE* CreateTemporary(const std::string& target, std::string& temporary) {
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName(target);
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (exists) {
            // Only root may hand a file to another owner; for everyone else the temporary
            // is theirs already, so a failure here changes nothing.
            if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
                // the file stays the writer's, as a rewrite by any other tool would leave it
            }
            fchmod(descriptor, existing.st_mode & 07777);
        }
        std::FILE* stream = fdopen(descriptor, "wb");
        if (stream == nullptr) {
            close(descriptor);
            unlink(name.c_str());
            return nullptr;
        }
        temporary = name;
        return stream;
    }
    return nullptr;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool ReplaceTarget(const std::string& temporary, const std::string& target) {
    return rename(temporary.c_str(), target.c_str()) == 0;
}

#endif

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

void OutputFile::Abandon() noexcept {
    const int saved = errno;
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) RemoveFile(temporary_);
    temporary_.clear();
    errno = saved;
}

bool OutputFile::Open(const char* utf8Path, bool directAllowed) {
    Abandon();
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
    if (stat(utf8Path, &status) == 0) {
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
        target_ = ResolveLinks(utf8Path);
    }
#endif
    if (renamable) {
        stream_ = CreateTemporary(target_, temporary_);
        if (stream_ != nullptr) return true;
    }
    if (!directAllowed) {
        errno = ENOTSUP;
        return false;
    }
    // A device, a FIFO or a terminal, or a folder that takes no new file: straight in.
    stream_ = OpenFile(utf8Path, "wb").release();
    return stream_ != nullptr;
}

bool OutputFile::Commit() {
    if (stream_ == nullptr) {
        errno = EBADF;
        return false;
    }
    // Buffered bytes reach the file only on the close; a full disk often shows only then.
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    int error = errno;
    const bool closed = std::fclose(stream_) == 0;
    if (error == 0) error = errno;
    stream_ = nullptr;
    if (!flushed || !closed) {
        Abandon();
        errno = error != 0 ? error : EIO;
        return false;
    }
    if (temporary_.empty()) return true;
    if (!ReplaceTarget(temporary_, target_)) {
        Abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

}  // namespace vantrel
