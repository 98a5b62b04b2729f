// Standard output and standard error of bmpcorners, shared by the threads that work on
// files: whole lines, never interleaved; a one-line progress counter on a terminal; and
// what coreutils do on exit, a failed write to standard output reported, not lost.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace vantrel {

class Console {
  public:
    // progress: keep a counter "done/total" on standard error's last line.
    Console(bool progress, std::size_t total);

    // One line (without its newline) on standard output or standard error.
    void Out(const std::string& line);
    void Err(const std::string& line);
    // One more file finished.
    void FileDone();

    // Bytes for standard output, as they are (a picture). False when the write failed;
    // the failure is kept for Close.
    bool WriteOut(const void* data, std::size_t size);
    // Flushes standard output; false when it failed, reason kept for Close.
    bool FlushOut();
    // Standard output did not get what it should have, for the reason error.
    void FailOut(int error);

    // Clears the counter, closes standard output and, when any write to it failed,
    // says so on standard error (the one message about it). False when standard output
    // lost anything.
    bool Close();

  private:
    void ClearProgress();
    void ShowProgress();
    void NoteOutError();

    std::mutex mutex_;
    bool progress_;
    bool progressShown_ = false;
    int progressWidth_ = 0;  // characters of the counter shown
    std::size_t done_ = 0;
    std::size_t total_;
    int outError_ = 0;  // errno of the first failed write to standard output
    bool outFailed_ = false;
};

// Whether a progress counter belongs on standard error: a terminal, several files.
bool WantProgress(std::size_t files);

}  // namespace vantrel
