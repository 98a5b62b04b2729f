// A private temporary folder for the picture that comes from standard input or goes to
// standard output: the corner job works on files, and a pipe cannot be read twice nor
// written back to front.
#pragma once

#include <string>

namespace vantrel {

class Console;

class StagingFolder {
  public:
    StagingFolder() = default;
    ~StagingFolder();  // removes the folder and everything in it
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The path of name inside the folder, which is made on first use; empty, with
    // errno set, when it cannot be made.
    std::string Path(const char* name);

  private:
    std::string root_;
};

// Copies all of standard input into the file at path; 0 or the errno of the failure.
int CopyStandardInput(const std::string& path);

// Copies the file at path to standard output through console; false when that failed
// (console keeps the reason and reports it once).
bool CopyToStandardOutput(const std::string& path, Console& console);

}  // namespace vantrel
