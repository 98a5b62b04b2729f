// A FUSE file system that passes every call through to a folder beneath it, as simply as
// it can: no caching of its own, each write a pwrite into the folder's file, each fsync
// an fsync of it. A file system whose data reaches the disk only through the calls its
// clients make: what a program does not flush, a power cut beneath it takes.
//
//   passthrough_server [--fail-folder-flush | --shrink-on-read] FOLDER MOUNTPOINT [FUSE OPTIONS]
//
// --fail-folder-flush answers every flush of a folder with EIO, as a file system whose
// disk fails between a rename and its flush would. --shrink-on-read cuts a file to its
// first 4 KiB when a read past them comes: a file that shrinks while it is read.
//
// Tests start it in the foreground (-f) and unmount it to end it.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_folder;
bool g_failFolderFlush = false;
bool g_shrinkOnRead = false;
constexpr off_t kShrunkSize = 4096;

std::string Beneath(const char* path) {
    return g_folder + path;
}

int Answer(int result) {
    return result < 0 ? -errno : 0;
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info* file) {
    if (file != nullptr) return Answer(fstat(static_cast<int>(file->fh), status));
    return Answer(lstat(Beneath(path).c_str(), status));
}

int ReadLink(const char* path, char* target, std::size_t size) {
    const ssize_t length = readlink(Beneath(path).c_str(), target, size - 1);
    if (length < 0) return -errno;
    target[length] = '\0';
    return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* folder = opendir(Beneath(path).c_str());
    if (folder == nullptr) return -errno;
    while (const dirent* entry = readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    closedir(folder);
    return 0;
}

int MakeFolder(const char* path, mode_t mode) {
    return Answer(mkdir(Beneath(path).c_str(), mode));
}
int Unlink(const char* path) {
    return Answer(unlink(Beneath(path).c_str()));
}
int RemoveFolder(const char* path) {
    return Answer(rmdir(Beneath(path).c_str()));
}
int Symlink(const char* target, const char* path) {
    return Answer(symlink(target, Beneath(path).c_str()));
}
int Rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return Answer(rename(Beneath(from).c_str(), Beneath(to).c_str()));
}
int Link(const char* from, const char* to) {
    return Answer(link(Beneath(from).c_str(), Beneath(to).c_str()));
}
int ChangeMode(const char* path, mode_t mode, fuse_file_info* file) {
    if (file != nullptr) return Answer(fchmod(static_cast<int>(file->fh), mode));
    return Answer(chmod(Beneath(path).c_str(), mode));
}
int ChangeOwner(const char* path, uid_t owner, gid_t group, fuse_file_info* file) {
    if (file != nullptr) return Answer(fchown(static_cast<int>(file->fh), owner, group));
    return Answer(lchown(Beneath(path).c_str(), owner, group));
}
int Truncate(const char* path, off_t size, fuse_file_info* file) {
    if (file != nullptr) return Answer(ftruncate(static_cast<int>(file->fh), size));
    return Answer(truncate(Beneath(path).c_str(), size));
}
int SetTimes(const char* path, const timespec times[2], fuse_file_info* file) {
    if (file != nullptr) return Answer(futimens(static_cast<int>(file->fh), times));
    return Answer(utimensat(AT_FDCWD, Beneath(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}
int Create(const char* path, mode_t mode, fuse_file_info* file) {
    const int descriptor = open(Beneath(path).c_str(), file->flags, mode);
    if (descriptor < 0) return -errno;
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}
int Open(const char* path, fuse_file_info* file) {
    const int descriptor = open(Beneath(path).c_str(), file->flags);
    if (descriptor < 0) return -errno;
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}
int Read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* file) {
    if (g_shrinkOnRead && offset >= kShrunkSize && path != nullptr &&
        truncate(Beneath(path).c_str(), kShrunkSize) != 0)
        return -errno;
    const ssize_t got = pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}
int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t put = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}
int StatFs(const char* path, struct statvfs* status) {
    return Answer(statvfs(Beneath(path).c_str(), status));
}
int Release(const char*, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
    return 0;
}
int Fsync(const char*, int dataOnly, fuse_file_info* file) {
    const int descriptor = static_cast<int>(file->fh);
    return Answer(dataOnly != 0 ? fdatasync(descriptor) : fsync(descriptor));
}
// Folders are not kept open between calls: each flush opens the folder beneath.
int FsyncFolder(const char* path, int, fuse_file_info*) {
    if (g_failFolderFlush) return -EIO;
    const int folder = open(Beneath(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) return -errno;
    const int result = Answer(fsync(folder));
    close(folder);
    return result;
}
int Access(const char* path, int mask) {
    return Answer(access(Beneath(path).c_str(), mask));
}

void* Start(fuse_conn_info*, fuse_config* config) {
    // Every attribute asked anew, every read and write sent through: nothing kept here.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 0;
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && (std::strcmp(argv[1], "--fail-folder-flush") == 0 ||
                     std::strcmp(argv[1], "--shrink-on-read") == 0)) {
        (std::strcmp(argv[1], "--shrink-on-read") == 0 ? g_shrinkOnRead : g_failFolderFlush) = true;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: passthrough_server FOLDER MOUNTPOINT [FUSE OPTIONS]\n");
        return 2;
    }
    char* folder = realpath(argv[1], nullptr);
    if (folder == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    g_folder = folder;
    std::free(folder);
    umask(0);  // the modes asked for are the callers', already less their umask

    fuse_operations operations{};
    operations.getattr = GetAttributes;
    operations.readlink = ReadLink;
    operations.mkdir = MakeFolder;
    operations.unlink = Unlink;
    operations.rmdir = RemoveFolder;
    operations.symlink = Symlink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Fsync;
    operations.readdir = ReadFolder;
    operations.fsyncdir = FsyncFolder;
    operations.init = Start;
    operations.access = Access;
    operations.create = Create;
    operations.utimens = SetTimes;

    // The folder's argument is the server's, not FUSE's.
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &operations, nullptr);
}
