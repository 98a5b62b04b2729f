// Runs a program of the build as a user would, with its standard streams where a test
// wants them: a file, /dev/full, a pipe nobody reads any more, a terminal.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

// Terminal: the same pseudo-terminal as standard error, which it then needs.
enum class StdoutTo { File, DevFull, ClosedPipe, Terminal };

struct ToolStreams {
    std::string stdinFile;  // empty: /dev/null
    StdoutTo out = StdoutTo::File;
    bool errIsTerminal = false;  // standard error on a pseudo-terminal
    // Standard input and output closed, as `<&- >&-` leaves them (stdinFile and out unused).
    bool closeInAndOut = false;
    // NAME=VALUE settings added to the test's own environment.
    std::vector<std::string> environment;
    // A run still going after this many seconds is killed, so that a hang fails the
    // test instead of blocking it; 0: wait as long as it takes.
    int timeoutSeconds = 0;
};

struct ToolRun {
    int exitCode = -1;  // -1: did not exit normally
    bool timedOut = false;
    std::string out, err;
};

// Runs program with args; standard output and error are collected through files in
// folder (or the terminal).
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& folder, const ToolStreams& streams = {});

}  // namespace vantrel
