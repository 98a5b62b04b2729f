/*
 * Holds the process-wide choice of which outputs are mapped, and moves a single write window
 * through a file that Start has reserved. Start declines mapping by the current choice and the
 * output's size; otherwise it has the system reserve the whole file and map the first window. At
 * returns pointers inside the window and remaps the window when a range falls outside it. Close
 * and UnmapWindow release the window.
 */
#include "files/mapped_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/system_calls.h"

namespace vantrel {

namespace {

// A window's usual length: few pages held at once, few calls to move it.
constexpr std::size_t kWindowBytes = std::size_t{2} << 20;

// VANTREL_MAPPED_OUTPUT=never or =safe starts the process at Never or WhereSafe, for
// measuring one against the other with the same build.
OutputMapping MappingFromEnvironment() {
    const char* chosen = std::getenv("VANTREL_MAPPED_OUTPUT");
    // An unset variable, like any unrecognised value, keeps WhereFaster.
    if (chosen == nullptr) return OutputMapping::WhereFaster;
    if (std::strcmp(chosen, "never") == 0) return OutputMapping::Never;
    if (std::strcmp(chosen, "safe") == 0) return OutputMapping::WhereSafe;
    return OutputMapping::WhereFaster;
}

std::atomic<OutputMapping>& Mapping() {
    // The environment is read once, on first use; SetOutputMapping replaces the value later.
    static std::atomic<OutputMapping> mapping{MappingFromEnvironment()};
    return mapping;
}

}  // namespace

void SetOutputMapping(OutputMapping mapping) {
    Mapping().store(mapping, std::memory_order_relaxed);
}

OutputMapping CurrentOutputMapping() {
    return Mapping().load(std::memory_order_relaxed);
}

int MappedOutput::Start(std::FILE* stream, std::uint64_t size) {
    Close();
    const OutputMapping mapping = CurrentOutputMapping();
    const bool onlyFaster = mapping == OutputMapping::WhereFaster;
    // Under WhereFaster an output below DefaultSmallestMappedOutput is written instead; for
    // example, 512 KiB gives ENOTSUP.
    if (mapping == OutputMapping::Never || size == 0 ||
        (onlyFaster && size < DefaultSmallestMappedOutput))
        return ENOTSUP;
    // The first window is kWindowBytes long, or the whole file when that is smaller.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size));
    std::uint8_t* bytes = nullptr;
    if (const int error = system_calls::ReserveAndMap(stream, size, length, onlyFaster, bytes);
        error != 0)
        return error;
    stream_ = stream;
    size_ = size;
    window_ = bytes;
    windowStart_ = 0;
    windowLength_ = length;
    return 0;
}

std::uint8_t* MappedOutput::At(std::uint64_t offset, std::size_t count) {
    // Checking count against size_ - offset keeps offset + count from overflowing.
    if (!Active() || offset > size_ || count > size_ - offset) {
        errno = EINVAL;
        return nullptr;
    }
    if (window_ != nullptr && offset >= windowStart_ &&
        offset + count <= windowStart_ + windowLength_)
        return window_ + (offset - windowStart_);
    // The window moves forward to the page that holds offset, and never past the end of
    // what was reserved.
    UnmapWindow();
    const std::uint64_t granularity = system_calls::MapGranularity();
    // The start is rounded down to the mapping granularity. For example, with 64 KiB granularity
    // and offset 3 MiB + 10, start is 3 MiB, and the length is at least kWindowBytes, cut to size_
    // - start.
    const std::uint64_t start = offset / granularity * granularity;
    const std::uint64_t wanted = std::max<std::uint64_t>(kWindowBytes, offset + count - start);
    const auto length = static_cast<std::size_t>(std::min(wanted, size_ - start));
    std::uint8_t* bytes = nullptr;
    if (const int error = system_calls::MapForWriting(stream_, start, length, bytes); error != 0) {
        errno = error;
        return nullptr;
    }
    window_ = bytes;
    windowStart_ = start;
    windowLength_ = length;
    return window_ + (offset - windowStart_);
}

void MappedOutput::UnmapWindow() noexcept {
    // Clearing the pointer and length makes a second call do nothing.
    if (window_ != nullptr) system_calls::Unmap(window_, windowLength_);
    window_ = nullptr;
    windowLength_ = 0;
}

void MappedOutput::Close() noexcept {
    UnmapWindow();
    stream_ = nullptr;
    size_ = 0;
}

}  // namespace vantrel
