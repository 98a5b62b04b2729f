// A file being written the way careful tools write one: into a new temporary beside the
// target, renamed over the target only once every byte and the close have succeeded.
// Until then the target keeps its old content; a failure or a kill never leaves it
// half-written. Targets that cannot be renamed over (devices, FIFOs, terminals), and
// folders where no temporary can be made, are written directly instead.
#pragma once

#include <cstdio>
#include <string>

namespace vantrel {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output that was not committed is abandoned: its temporary is removed.
    ~OutputFile();

    // Opens the output for the UTF-8 path. False, with errno saying why, when it cannot
    // be opened; nothing has changed on disk then.
    // With directAllowed false, an output that would have to be written straight into
    // its target is refused instead (false), so that a caller still reading the target
    // can take another way.
    bool Open(const char* utf8Path, bool directAllowed = true);
    std::FILE* Stream() const { return stream_; }
    // Closes the stream and puts the complete file in place. False, with errno saying
    // why, when any step failed; the target then holds what it held before (a direct
    // write excepted) and no temporary is left.
    bool Commit();
    // Whether the output is written straight into its target (no temporary).
    bool IsDirect() const { return temporary_.empty(); }

  private:
    void Abandon() noexcept;

    std::FILE* stream_ = nullptr;
    std::string target_;     // the file that receives the picture, symbolic links followed
    std::string temporary_;  // empty for a direct write
};

}  // namespace vantrel
