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

namespace {

// Which of descriptors 0, 1 and 2 were closed when the process started (and now hold
// the null device).
bool g_wasClosed[3] = {};

}  // namespace

bool StandardDescriptorWasClosed(int descriptor) {
    return descriptor >= 0 && descriptor <= 2 && g_wasClosed[descriptor];
}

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
        g_wasClosed[descriptor] = true;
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

// Every signal whose default action ends the process and that can come from outside at
// any time. Those a fault raises in the thread that caused it (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) cannot be waited for; SIGXFSZ is ignored instead (see RemoveTemporariesOnSignals).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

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
        g_wasClosed[descriptor] = true;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) close(opened);
    }
}

void RemoveTemporariesOnSignals() {
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, which is
    // reported for that file like any failed write, and the rest of a batch goes on.
    signal(SIGXFSZ, SIG_IGN);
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
