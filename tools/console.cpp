/*
 * Serialises the tool's writes to standard output and standard error behind one mutex: each public
 * method takes it, and the private helpers run only with it held. The progress counter on standard
 * error is erased before any line and redrawn after it, tracked by progressShown_ and
 * progressWidth_. Failures on standard output are only noted, keeping the first errno, and
 * reported once by Close, which closes stdout and so must come last.
 */
#include "console.h"

#include <cerrno>

#include "system_reason.h"

#ifdef _WIN32
#include <io.h>

#include "files/windows_api.h"
#else
#include <unistd.h>
#endif

namespace vantrel {

bool WantProgress(std::size_t files) {
#ifdef _WIN32
    // A console, not merely a character device: _isatty also says yes for NUL.
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    return files > 1 && GetConsoleMode(handle, &mode) != 0;
#else
    return files > 1 && isatty(STDERR_FILENO) == 1;
#endif
}

Console::Console(bool progress, std::size_t total) : progress_(progress), total_(total) {}

void Console::NoteOutError() {
    // Only the first failure's errno is kept; later ones do not overwrite it.
    if (!outFailed_) outError_ = errno;
    outFailed_ = true;
}

void Console::Out(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // On a terminal the line goes where the counter stands: the counter first makes way.
    const bool counterShown = progressShown_;
    ClearProgress();
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF) NoteOutError();
    if (counterShown) {
        // Standard output is buffered: the flush puts the line on the terminal before the counter
        // is redrawn below it.
        if (std::fflush(stdout) != 0) NoteOutError();
        ShowProgress();
    }
}

void Console::Err(const std::string& line) {
    const std::lock_guard lock(mutex_);
    ClearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
    ShowProgress();
}

void Console::FileDone() {
    const std::lock_guard lock(mutex_);
    ++done_;
    ShowProgress();
}

bool Console::WriteOut(const void* data, std::size_t size) {
    const std::lock_guard lock(mutex_);
    if (std::fwrite(data, 1, size, stdout) == size) return true;
    NoteOutError();
    return false;
}

bool Console::FlushOut() {
    const std::lock_guard lock(mutex_);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    NoteOutError();
    return false;
}

void Console::FailOut(int error) {
    const std::lock_guard lock(mutex_);
    // errno is set so NoteOutError records this reason when it is the first failure.
    errno = error;
    NoteOutError();
}

void Console::ClearProgress() {
    if (progressShown_) {
#ifdef _WIN32
        // A console takes escape sequences only when asked to: blanks work on every one.
        std::fprintf(stderr, "\r%*s\r", progressWidth_, "");
#else
        // Carriage return, then erase to the end of the line.
        std::fputs("\r\033[K", stderr);
#endif
    }
    progressShown_ = false;
}

void Console::ShowProgress() {
    if (!progress_) return;
    // fprintf counts the leading '\r' too, hence the minus one: the width that ClearProgress
    // blanks out.
    progressWidth_ = std::fprintf(stderr, "\rbmpcorners: %zu/%zu files", done_, total_) - 1;
    std::fflush(stderr);
    progressShown_ = true;
}

bool Console::Close() {
    const std::lock_guard lock(mutex_);
    ClearProgress();
    progress_ = false;
    const bool hadError = std::ferror(stdout) != 0;
    // Cleared so that a nonzero reason can only come from fclose; a failure with no reason is
    // reported as EIO.
    errno = 0;
    if (std::fclose(stdout) != 0 || hadError) NoteOutError();
    if (outFailed_) {
        std::fprintf(stderr, "bmpcorners: cannot write standard output: %s\n",
                     SystemReason(outError_ != 0 ? outError_ : EIO).c_str());
    }
    return !outFailed_;
}

}  // namespace vantrel
