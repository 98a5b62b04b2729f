#include "process_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "bitmap/output_file.h"

namespace vantrel {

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
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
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

}  // namespace vantrel
