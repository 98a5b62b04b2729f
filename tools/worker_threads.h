// Many files at once: one piece of work run on several threads, this one included.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

// Runs work on threads threads (the calling one among them) and returns once every one
// has returned. Where the system refuses a thread, fewer run: work takes its items from
// a shared counter, so the rest still get done.
template <typename Work>
void RunOnThreads(std::size_t threads, const Work& work) {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

}  // namespace vantrel
