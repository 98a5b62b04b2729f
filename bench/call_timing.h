// What make bench's Load and Save timers share: the call timed alone, and the arguments.
#pragma once

#include <chrono>
#include <cstdio>

namespace vantrel_bench {

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// True for `program INPUT OUTPUT`; otherwise the usage line on standard error.
inline bool HasInputAndOutput(int argc, const char* program) {
    if (argc == 3) return true;
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", program);
    return false;
}

}  // namespace vantrel_bench
