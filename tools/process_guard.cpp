#include "process_guard.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "files/temporary_file.h"

#ifdef _WIN32
#include <io.h>

#include "files/windows_api.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#endif

namespace vantrel {

#ifdef _WIN32

namespace {

// What Windows' own handler ends a console process with, for every one of these.
constexpr DWORD kEndingEvents[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT,
                                   CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

}  // namespace

int __stdcall EndOnConsoleEvent(unsigned long event) {
    for (const DWORD ending : kEndingEvents) {
        if (event != ending) continue;
        RemoveTemporariesAndHold();
        // At once, as a signal would: ExitProcess would run the C runtime's exit work,
        // which can wait forever on a lock that a stopped worker thread held.
        TerminateProcess(GetCurrentProcess(), kControlCExit);
    }
    return FALSE;
}

void OpenStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) != -1) continue;
        const int opened = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened < 0) continue;
        if (opened != descriptor) {
            _dup2(opened, descriptor);
            _close(opened);
        }
    }
}

void RemoveTemporariesOnSignals() {
    SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE);
}

void UseBinaryMode(std::FILE* stream) {
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

#else

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

[[noreturn]] void EndOn(int signal) {
    RemoveTemporariesAndHold();
    // The signal's own default action, unblocked for this thread: the process ends with
    // the status its parent expects of that signal.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of every one ends the process
}

}  // namespace

void OpenStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) close(opened);
    }
}

void RemoveTemporariesOnSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals)
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        std::thread([ending]() {
            int signal = 0;
            while (sigwait(&ending, &signal) != 0) {
            }
            EndOn(signal);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for them: the signals keep their default actions.
        pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    }
}

void UseBinaryMode(std::FILE*) {}

#endif

}  // namespace vantrel
