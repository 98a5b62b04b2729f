// What bmpcorners does for the process as a whole before it touches a file: standard
// descriptors that are surely open, standard streams that carry bytes as they are, and
// an end on a signal (Ctrl-C on Windows) that leaves no temporary.
#pragma once

#include <cstdio>

namespace vantrel {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no
// picture's file ever takes one of their numbers: a -v line could land inside a picture
// otherwise.
void OpenStandardDescriptors();

// Whether OpenStandardDescriptors found descriptor (0, 1 or 2) closed: - then names no
// stream, and reading or writing it is refused ("bad file descriptor").
bool StandardDescriptorWasClosed(int descriptor);

// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
// SIGPROF and SIGXCPU sent to the process end it as they would, after every live
// temporary is removed; SIGXFSZ is ignored, so a file past the size limit is a failed
// write (EFBIG, "file too large"). A thread of its own waits for them (sigwait), so no
// handler ever interrupts the work; call it before any other thread starts, which then
// inherit the blocked signals. A write to a closed pipe still fails with EPIPE, which
// the tool reports.
// On Windows the same for the console's events (Ctrl-C, Ctrl-Break, the window closed,
// logoff, shutdown), whose handler Windows runs on a thread of its own: the process then
// ends with STATUS_CONTROL_C_EXIT, as it would without the handler.
void RemoveTemporariesOnSignals();

// Puts a standard stream in binary mode: on Windows, text mode turns "\n" into "\r\n"
// on output and ends input at a 0x1A byte, which pictures are full of. Nothing to do on
// POSIX systems.
void UseBinaryMode(std::FILE* stream);

#ifdef _WIN32
// The console event handler that RemoveTemporariesOnSignals installs; exposed for tests.
// Ends the process for every event it knows, returns 0 for any other.
int __stdcall EndOnConsoleEvent(unsigned long event);
#endif

}  // namespace vantrel
