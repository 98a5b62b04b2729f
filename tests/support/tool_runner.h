// Runs a program as a user would, or a piece of the test in a child process, with what a
// test wants around it: standard streams on a file, /dev/full, a pipe nobody reads any
// more or a terminal; resource limits; another user; a time limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// What a child process runs under, set in the child before it runs anything.
struct ChildLimits {
    // Caps the size of any file the child writes (RLIMIT_FSIZE, with SIGXFSZ ignored, so
    // that a write past it fails with EFBIG); 0: none.
    rlim_t fileSize = 0;
    // With fileSize: SIGXFSZ left at its default action (which ends the process), as a
    // shell's ulimit -f leaves it, for the program to deal with.
    bool fileSizeSignal = false;
    rlim_t openFiles = 0;   // caps its open descriptors (RLIMIT_NOFILE); 0: as inherited
    bool asNobody = false;  // root's child runs as the user nobody
};

// Runs body in a child process under limits and returns its exit code (-signal when a
// signal ended it, -1000 when no child could be made).
int RunInChild(const std::function<int()>& body, const ChildLimits& limits = {});

// Terminal: the same pseudo-terminal as standard error, which it then needs.
enum class StdoutTo { File, DevFull, ClosedPipe, Terminal };
// Pipe: read by the test as it comes, so that it falls under no file-size limit.
// Stdout: wherever standard output goes, the two interleaved as written (in out when
// that is a file).
enum class StderrTo { File, Pipe, Terminal, Stdout };

struct ToolOptions {
    std::string stdinFile;  // empty: /dev/null
    StdoutTo out = StdoutTo::File;
    StderrTo err = StderrTo::File;
    // Standard input and output closed, as `<&- >&-` leaves them (stdinFile and out unused).
    bool closeInAndOut = false;
    bool closeIn = false;   // standard input alone closed, as `<&-` leaves it
    bool closeOut = false;  // standard output alone closed, as `>&-` leaves it
    // NAME=VALUE settings added to the test's own environment.
    std::vector<std::string> environment;
    // A run still going after this many seconds is killed, so that a hang fails the
    // test instead of blocking it; 0: wait as long as it takes.
    int timeoutSeconds = 0;
    ChildLimits limits;
    // Called in the test once the program has started, with its process id (to signal
    // it, say); the run is collected when it returns.
    std::function<void(pid_t)> whileRunning;
};

struct ToolRun {
    int exitCode = -1;  // -1: did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out, err;
};

// The program's path: name itself when it names a folder, otherwise the first executable
// of that name on PATH, then in /usr/sbin, /sbin, /usr/bin and /bin (administration
// programs such as mkfs and losetup are not on every root's PATH); empty when none.
std::string FindProgram(const std::string& name);

// Runs program (a path, or a name found by FindProgram) with args and only the standard
// three descriptors open; standard output and error (unless they go elsewhere) are
// collected through files in folder. Throws, with the system's reason, when the program
// cannot be started; a start refused for want of processes or memory is tried again.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& folder, const ToolOptions& options = {});

}  // namespace vantrel
