// Runs a program of the build as a user would, with its standard streams where a test
// wants them: a file, /dev/full, a pipe nobody reads any more, a terminal.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

enum class StdoutTo { File, DevFull, ClosedPipe };

struct ToolStreams {
    std::string stdinFile;  // empty: /dev/null
    StdoutTo out = StdoutTo::File;
    bool errIsTerminal = false;  // standard error on a pseudo-terminal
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
