// An output file written through a map of it rather than by write calls: the rows go
// straight into the page cache, without the copy that a write makes of them. The file is
// first given its final size with every block reserved (so a full disk is an error
// before any byte is written, never a fault), then mapped a window of a few MiB at a
// time, each window unmapped as the next one is mapped, so that the pages held stay few
// whatever the file's size. Nothing past the reserved size is ever mapped.
//
// Decided once per output, at its start (Start): where the file system may fault on a
// mapped write, cannot reserve or refuses the map, and where the map measured slower
// than writes (OutputMapping), the output is written as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vantrel {

// Which outputs are mapped.
enum class OutputMapping {
    // Outputs of at least DefaultSmallestMappedOutput bytes, on a file system where the map
    // measured faster than writes: none yet (on ext4, XFS and tmpfs writes measured
    // faster), so every output is written.
    WhereFaster,
    // Every output on a file system where a mapped write cannot fault (ext4, XFS, tmpfs):
    // for tests of the mapped path, and measurements (VANTREL_MAPPED_OUTPUT=safe in the
    // environment starts the process so).
    WhereSafe,
    // None: every output is written (VANTREL_MAPPED_OUTPUT=never).
    Never,
};
void SetOutputMapping(OutputMapping mapping);
OutputMapping CurrentOutputMapping();

// Below this size the map's system calls cost more than the copy they save.
inline constexpr std::uint64_t DefaultSmallestMappedOutput = std::uint64_t{1} << 20;

class MappedOutput {
  public:
    MappedOutput() = default;
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;
    ~MappedOutput() { Close(); }

    // Makes the fresh, empty file under stream size bytes long, its blocks reserved, to be
    // written through the map. 0; ENOTSUP where it is to be written instead (nothing
    // changed); another errno (ENOSPC) where it cannot have that size.
    int Start(std::FILE* stream, std::uint64_t size);
    bool Active() const { return stream_ != nullptr; }
    std::uint64_t Size() const { return size_; }

    // The count bytes from offset, in place, to be written; they lie within Size(). Null
    // with errno set where the window cannot be moved there.
    std::uint8_t* At(std::uint64_t offset, std::size_t count);

    // Unmaps the window; what was written stays in the file, to be flushed as any
    // written bytes.
    void Close() noexcept;

  private:
    void UnmapWindow() noexcept;

    std::FILE* stream_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint8_t* window_ = nullptr;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

}  // namespace vantrel
