// What bmpcorners does for the process as a whole before it touches a file: standard
// descriptors that are surely open, and an end on a signal that leaves no temporary.
#pragma once

namespace vantrel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no picture's
// file ever takes one of their numbers: a -v line could land inside a picture otherwise.
void OpenStandardDescriptors();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE sent to the process end it as they would, after
// every live temporary is removed. A thread of its own waits for them (sigwait), so no
// handler ever interrupts the work; call it before any other thread starts, which then
// inherit the blocked signals. A write to a closed pipe still fails with EPIPE, which
// the tool reports.
void RemoveTemporariesOnSignals();

}  // namespace vantrel
