#include "pixel_memory.h"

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
    const std::size_t bytes = memory.get_deleter().bytes;
    // The capsule holds the pointer; its context, the size to free.
    py::capsule owner(memory.get(), nullptr, [](PyObject* capsule) {
        auto* pixels = static_cast<std::uint8_t*>(PyCapsule_GetPointer(capsule, nullptr));
        const auto size = reinterpret_cast<std::uintptr_t>(PyCapsule_GetContext(capsule));
        FreePixels(pixels, static_cast<std::size_t>(size));
    });
    PyCapsule_SetContext(owner.ptr(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(bytes)));
    std::uint8_t* data = memory.release();
    return py::array_t<std::uint8_t>(shape, data, owner);
}

}  // namespace vantrel::python
