/*
 * RunTool starts a program with posix_spawn, wiring its standard input, output and error through
 * file actions chosen from ToolStreams, then waits for it, optionally against a deadline that
 * kills it. Output and error reach the test through stdout.txt and stderr.txt in folder, which
 * each run truncates, or through the master side of a pseudo-terminal. Fd holds the parent's pipe
 * and terminal descriptors until RunTool returns, so they stay open while the child runs and are
 * closed on every exit, thrown errors included.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vantrel {

namespace {

// A missing or unreadable file gives an empty string, because the iterator over a failed stream
// reads nothing.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A file descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& folder, const ToolStreams& streams) {
    const std::string outPath = folder + "/stdout.txt";
    const std::string errPath = folder + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input defaults to /dev/null, so a tool that reads it sees end of file instead of
    // waiting on the test's own input.
    const std::string in = streams.stdinFile.empty() ? "/dev/null" : streams.stdinFile;
    if (streams.closeInAndOut) {
        posix_spawn_file_actions_addclose(&actions, 0);
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }

    Fd pipeWrite;
    // No action is needed here: the terminal branch below places the slave on descriptor 1 unless
    // closeInAndOut, so a closed output stays closed.
    if (streams.closeInAndOut || streams.out == StdoutTo::Terminal) {
        // set below, or left closed
    } else if (streams.out == StdoutTo::ClosedPipe) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        close(ends[0]);  // nobody will ever read: every write gets EPIPE
        pipeWrite.fd = ends[1];
        posix_spawn_file_actions_adddup2(&actions, pipeWrite.fd, 1);
    } else {
        const char* out = streams.out == StdoutTo::DevFull ? "/dev/full" : outPath.c_str();
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    // The test holds the terminal's other end open too, so that what the tool wrote
    // stays readable after it has exited.
    Fd master, slave;
    if (streams.errIsTerminal) {
        master.fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (master.fd < 0 || grantpt(master.fd) != 0 || unlockpt(master.fd) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave.fd = open(ptsname(master.fd), O_RDWR | O_NOCTTY);
        if (slave.fd < 0) throw std::runtime_error("no pseudo-terminal");
        posix_spawn_file_actions_adddup2(&actions, slave.fd, 2);
        if (streams.out == StdoutTo::Terminal && !streams.closeInAndOut)
            posix_spawn_file_actions_adddup2(&actions, slave.fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }

    // The argument pointers borrow from program and args, which outlive the spawn as parameters.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The settings are copied so that data() yields the mutable char* the environment array needs.
    std::vector<std::string> settings(streams.environment);
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);  // after ours: the first of a name wins
    environment.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    ToolRun run;
    int status = 0;
    if (streams.timeoutSeconds > 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(streams.timeoutSeconds);
        // The loop polls every 10 ms. On timeout, SIGKILL and a blocking waitpid reap the child,
        // so its status shows a signal death.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                run.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else {
        waitpid(pid, &status, 0);
    }

    // A signal death, including the timeout kill, gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With /dev/full, the closed pipe or the terminal, out stays empty; terminal output arrives in
    // err.
    if (streams.out == StdoutTo::File && !streams.closeInAndOut) run.out = ReadAll(outPath);
    if (streams.errIsTerminal) {
        // The read must not block: the slave end held here keeps the terminal open, so no end of
        // file would ever come, and reading stops once the buffered bytes are drained.
        fcntl(master.fd, F_SETFL, fcntl(master.fd, F_GETFL) | O_NONBLOCK);
        char block[4096];
        ssize_t count = 0;
        while ((count = read(master.fd, block, sizeof block)) > 0) {
            run.err.append(block, static_cast<std::size_t>(count));
        }
    } else {
        run.err = ReadAll(errPath);
    }
    return run;
}

}  // namespace vantrel
