// Memory for the pixel arrays the module hands to NumPy (loaded pictures, row blocks),
// freed by the array's owner (a capsule). Large ones are mapped and unmapped straight
// from the system (see pixel_memory.cpp for why not through NumPy's allocator).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vantrel::python {

// bytes of memory, every byte of which the caller writes; throws std::bad_alloc.
std::uint8_t* AllocatePixels(std::size_t bytes);
void FreePixels(std::uint8_t* memory, std::size_t bytes) noexcept;

struct PixelsFree {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* memory) const noexcept { FreePixels(memory, bytes); }
};
using PixelMemory = std::unique_ptr<std::uint8_t, PixelsFree>;

inline PixelMemory NewPixelMemory(std::size_t bytes) {
    return PixelMemory(AllocatePixels(bytes), PixelsFree{bytes});
}

// An array of shape over memory, which it then owns.
pybind11::array_t<std::uint8_t> ArrayOver(PixelMemory memory,
                                          const std::vector<pybind11::ssize_t>& shape);

}  // namespace vantrel::python
