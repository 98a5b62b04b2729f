#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "file_bytes.h"

extern char** environ;

namespace vantrel {

namespace {

// A file descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// In the child: false when a limit cannot be set. Only async-signal-safe calls, since
// the test process may have other threads.
bool ApplyLimits(const ChildLimits& limits) {
    if (limits.fileSize != 0) {
        signal(SIGXFSZ, limits.fileSizeSignal ? SIG_DFL : SIG_IGN);
        const rlimit limit{limits.fileSize, limits.fileSize};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    if (limits.openFiles != 0) {
        const rlimit limit{limits.openFiles, limits.openFiles};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    }
    return !limits.asNobody || (setgid(65534) == 0 && setuid(65534) == 0);
}

// In the child: opens path as descriptor target.
bool OpenAs(int target, const char* path, int flags) {
    const int fd = open(path, flags, 0644);
    if (fd < 0) return false;
    if (fd == target) return true;
    const bool moved = dup2(fd, target) == target;
    close(fd);
    return moved;
}

// Appends what can be read from fd now; false at the end of the stream.
bool ReadAvailable(int fd, std::string& into) {
    char block[4096];
    for (;;) {
        const ssize_t count = read(fd, block, sizeof block);
        if (count > 0) {
            into.append(block, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return count < 0 && errno == EAGAIN;
        }
    }
}

// fork and execve fail with EAGAIN or ENOMEM while the machine is short of processes or
// memory, as a loaded machine running tests side by side can be for a moment; that says
// nothing about the program, so the start is tried again, for up to about 30 s.
bool WorthRetrying(int error) {
    return error == EAGAIN || error == ENOMEM;
}
constexpr int kStartAttempts = 60;
constexpr std::chrono::milliseconds kStartPause{500};

std::string CannotStart(const std::string& program, int error) {
    return "cannot start " + program + ": " + std::strerror(error);
}

}  // namespace

int RunInChild(const std::function<int()>& body, const ChildLimits& limits) {
    const pid_t child = fork();
    if (child == 0) _exit(ApplyLimits(limits) ? body() : 126);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string folders = "/usr/sbin:/sbin:/usr/bin:/bin";
    if (const char* path = std::getenv("PATH")) folders = std::string(path) + ":" + folders;
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& folder, const ToolOptions& options) {
    const std::string executable = FindProgram(program);
    if (executable.empty()) throw std::runtime_error(CannotStart(program, ENOENT));
    if (access(executable.c_str(), X_OK) != 0)
        throw std::runtime_error(CannotStart(program, errno));
    // Everything the child needs is made here: between fork and exec it may only make
    // async-signal-safe calls.
    const std::string outPath = folder + "/stdout.txt";
    const std::string errPath = folder + "/stderr.txt";
    const std::string in = options.stdinFile.empty() ? "/dev/null" : options.stdinFile;
    const bool outToTerminal = options.out == StdoutTo::Terminal && !options.closeInAndOut;

    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> settings(options.environment);
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);  // after ours: the first of a name wins
    environment.push_back(nullptr);

    Fd closedPipe;  // the write end of a pipe whose read end is closed at once
    if (options.out == StdoutTo::ClosedPipe && !options.closeInAndOut) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        close(ends[0]);  // nobody will ever read: every write gets EPIPE
        closedPipe.fd = ends[1];
    }
    Fd errRead, errWrite;
    if (options.err == StderrTo::Pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        errRead.fd = ends[0];
        errWrite.fd = ends[1];
    }
    // The test holds the terminal's other end open too, so that what the tool wrote
    // stays readable after it has exited.
    Fd master, slave;
    if (options.err == StderrTo::Terminal) {
        master.fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (master.fd < 0 || grantpt(master.fd) != 0 || unlockpt(master.fd) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave.fd = open(ptsname(master.fd), O_RDWR | O_NOCTTY);
        if (slave.fd < 0) throw std::runtime_error("no pseudo-terminal");
    } else if (outToTerminal) {
        throw std::runtime_error("standard output on a terminal needs standard error there");
    }

    // The child reports a failed execve through this pipe, closed by a successful one.
    Fd startRead, startWrite;
    pid_t pid = -1;
    for (int attempt = 1;; ++attempt) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(CannotStart(program, errno));
        startRead.Close();
        startWrite.Close();
        startRead.fd = ends[0];
        startWrite.fd = ends[1];
        pid = fork();
        if (pid == 0) break;
        int error = errno;
        if (pid > 0) {
            startWrite.Close();
            error = 0;
            ssize_t got = 0;
            do {
                got = read(startRead.fd, &error, sizeof error);
            } while (got < 0 && errno == EINTR);
            if (got != static_cast<ssize_t>(sizeof error)) break;  // running
            waitpid(pid, nullptr, 0);
        }
        if (!WorthRetrying(error) || attempt == kStartAttempts)
            throw std::runtime_error(CannotStart(program, error));
        std::this_thread::sleep_for(kStartPause);
    }
    if (pid == 0) {
        bool ready = true;
        if (options.closeInAndOut || options.closeIn) {
            close(0);
        } else {
            ready = OpenAs(0, in.c_str(), O_RDONLY);
        }
        if (options.closeInAndOut || options.closeOut) {
            close(1);
        } else {
            switch (options.out) {
                case StdoutTo::File:
                    ready = ready && OpenAs(1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
                    break;
                case StdoutTo::DevFull:
                    ready = ready && OpenAs(1, "/dev/full", O_WRONLY);
                    break;
                case StdoutTo::ClosedPipe:
                    ready = ready && dup2(closedPipe.fd, 1) == 1;
                    break;
                case StdoutTo::Terminal:
                    ready = ready && dup2(slave.fd, 1) == 1;
                    break;
            }
        }
        switch (options.err) {
            case StderrTo::File:
                ready = ready && OpenAs(2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
                break;
            case StderrTo::Pipe:
                ready = ready && dup2(errWrite.fd, 2) == 2;
                break;
            case StderrTo::Terminal:
                ready = ready && dup2(slave.fd, 2) == 2;
                break;
            case StderrTo::Stdout:
                ready = ready && dup2(1, 2) == 2;
                break;
        }
        // Only the standard three and the start pipe, which closes on execve: a limit on
        // open files then means what it says.
        if (ready && startWrite.fd != 3) ready = dup3(startWrite.fd, 3, O_CLOEXEC) == 3;
        close_range(4, ~0U, 0);
        if (!ready || !ApplyLimits(options.limits)) _exit(126);
        execve(executable.c_str(), argv.data(), environment.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(3, &error, sizeof error);
        _exit(127);
    }
    startWrite.Close();
    closedPipe.Close();
    errWrite.Close();

    ToolRun run;
    if (options.whileRunning) options.whileRunning(pid);
    if (errRead.fd >= 0) fcntl(errRead.fd, F_SETFL, fcntl(errRead.fd, F_GETFL) | O_NONBLOCK);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    const bool polling = options.timeoutSeconds > 0 || errRead.fd >= 0;
    for (pid_t ended = 0; ended != pid;) {
        ended = waitpid(pid, &status, polling ? WNOHANG : 0);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (options.timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (errRead.fd >= 0) {
            // Read as it comes, so that a full pipe never holds the program up.
            pollfd ready{errRead.fd, POLLIN, 0};
            poll(&ready, 1, 10);
            if (!ReadAvailable(errRead.fd, run.err)) errRead.Close();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (options.out == StdoutTo::File && !options.closeInAndOut && !options.closeOut)
        run.out = ReadFileText(outPath);
    switch (options.err) {
        case StderrTo::File:
            run.err = ReadFileText(errPath);
            break;
        case StderrTo::Pipe:
            if (errRead.fd >= 0) ReadAvailable(errRead.fd, run.err);
            break;
        case StderrTo::Terminal:
            fcntl(master.fd, F_SETFL, fcntl(master.fd, F_GETFL) | O_NONBLOCK);
            ReadAvailable(master.fd, run.err);
            break;
        case StderrTo::Stdout:
            break;
    }
    return run;
}

}  // namespace vantrel
