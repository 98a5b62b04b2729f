/*
 * Mounts the pass-through FUSE server over a folder by forking it in the foreground, then polls
 * until the mount point sits on a different device than its parent. Mount records the child's pid
 * and the point. Unmount and the destructor use these to unmount, wait for the server and kill it
 * if it lingers. Once Unmount has run, server_ is -1, so later calls and the destructor do
 * nothing.
 */
#include "support/fuse_mount.h"

#include "support/build_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace vantrel {

namespace {

// Whether point is a mount of its own: another device than its parent's.
bool IsMountPoint(const std::string& point) {
    struct stat self {};
    struct stat parent {};
    return stat(point.c_str(), &self) == 0 && stat((point + "/..").c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

}  // namespace

std::string FuseMount::Server() {
    const std::string path = BuiltFile("passthrough_server");
    // Only an executable file counts; the empty result makes Mount report the server as not built.
    return access(path.c_str(), X_OK) == 0 ? path : std::string{};
}

std::string FuseMount::Mount(const std::string& folder, const std::string& point,
                             const std::vector<std::string>& options) {
    if (geteuid() != 0) return "mounting the FUSE server needs root";
    const std::string server = Server();
    if (server.empty()) return "the FUSE server was not built (libfuse3-dev is missing)";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("no FUSE on this machine: /dev/fuse: ") + std::strerror(errno);
    std::vector<std::string> arguments{server};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // With -f the server stays in the foreground, so the forked child is the process that waitpid
    // and kill track.
    arguments.insert(arguments.end(), {folder, point, "-f", "-s"});
    std::vector<char*> argv;
    // argv points into the strings in arguments, so arguments must not change before execv.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        // Standard input and output go to /dev/null; standard error is left alone, so the server's
        // messages reach the test's output.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        execv(argv[0], argv.data());
        // Exit status 127 marks a failed execv; the polling loop below reports it as "exit 127".
        _exit(127);
    }
    server_ = child;
    point_ = point;
    // 200 polls of 50 ms give the 10 s the timeout message states.
    for (int wait = 0; wait < 200; ++wait) {
        if (IsMountPoint(point)) return "";
        int status = 0;
        // A server that exited before mounting is reaped here, and server_ is reset so Unmount
        // never waits on or kills that pid.
        if (waitpid(child, &status, WNOHANG) == child) {
            server_ = -1;
            return "the FUSE server could not mount (exit " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Unmount();
    return "the FUSE server did not mount within 10 s";
}

std::string FuseMount::Unmount() {
    if (server_ < 0) return "";
    std::string failure;
    // Asked of the mount itself, not of stat, which fails on a mount whose server is gone.
    if (umount2(point_.c_str(), 0) != 0 && errno != EINVAL) {
        failure = std::string("umount: ") + std::strerror(errno);
        // A lazy detach that succeeds still counts as a clean unmount.
        if (umount2(point_.c_str(), MNT_DETACH) == 0) failure.clear();
    }
    // The server ends once its mount is gone; a server stuck on a dead folder is ended.
    int status = 0;
    // Up to 100 polls of 50 ms, about 5 s, for the server to exit on its own.
    for (int wait = 0; wait < 100 && waitpid(server_, &status, WNOHANG) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(server_, &status, WNOHANG) == 0) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
    }
    server_ = -1;
    return failure;
}

FuseMount::~FuseMount() {
    Unmount();
}

}  // namespace vantrel
