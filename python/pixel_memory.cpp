#include "pixel_memory.h"

#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace py = pybind11;

namespace vantrel::python {

namespace {

// From here up, mapped: the pages are made at once (MAP_POPULATE), not one fault at a
// time. NumPy's own allocator would ask for huge pages, and where the kernel compacts
// memory to give them (defrag "madvise", Debian's default) a fresh process waited a
// second for 256 MiB that mapped this way took a few tens of milliseconds.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

}  // namespace

std::uint8_t* AllocatePixels(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= kMappedFrom) {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return static_cast<std::uint8_t*>(memory);
    }
#endif
    return new std::uint8_t[bytes];
}

void FreePixels(std::uint8_t* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) return;
#ifdef __linux__
    if (bytes >= kMappedFrom) {
        munmap(memory, bytes);
        return;
    }
#endif
    delete[] memory;
}

py::array_t<std::uint8_t> ArrayOver(PixelMemory memory, const std::vector<py::ssize_t>& shape) {
    std::uint8_t* data = memory.get();
    // The capsule owns the memory, its size with it.
    auto holder = std::make_unique<PixelMemory>(std::move(memory));
    py::capsule owner(holder.get(), nullptr, [](PyObject* capsule) {
        delete static_cast<PixelMemory*>(PyCapsule_GetPointer(capsule, nullptr));
    });
    static_cast<void>(holder.release());  // now the capsule's
    return py::array_t<std::uint8_t>(shape, data, owner);
}

}  // namespace vantrel::python
