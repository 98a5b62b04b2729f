// read_rows: the reader's runs of rows gathered into blocks of whole rows, RGBA, handed
// out one at a time to a Python iterator. The public reader hands its rows to a callback
// for the whole file; a thread runs it and stops at each full block until the iterator
// asks for the next, so that one block is filled at a time and Python's thread never
// waits holding the GIL.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "pixel_memory.h"
#include "vantrel/bmp_rows.h"

namespace vantrel::python {

// Rows first to first + rows - 1 in file order (0 is the picture's bottom row), each
// width × 4 bytes of R, G, B, A.
struct RowBlock {
    std::int32_t first = 0;
    std::int32_t rows = 0;
    PixelMemory bytes;
};

// A block holds at most this many bytes (and one row at least, whatever its size): the
// caller holds one block while the next is filled, and the pair stays small beside the
// interpreter whatever the width.
inline constexpr std::size_t MaxBlockBytes = std::size_t{8} << 20;

class RowBlocks {
  public:
    // reader has passed its header stage; blocks of rowsPerBlock rows, fewer where they
    // would pass MaxBlockBytes.
    RowBlocks(BmpReader reader, std::int32_t rowsPerBlock);
    // Stops the reading thread where it is and waits for it.
    ~RowBlocks();
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;

    const BmpReader& Reader() const { return reader_; }

    enum class Next { Block, End, OutOfMemory };
    // The next block, waiting for it; call without the GIL.
    Next Take(RowBlock& block);

  private:
    void Produce();
    // In the reading thread: hands the full block over and waits to be asked for more.
    void HandOver();

    BmpReader reader_;
    std::int32_t rowsPerBlock_ = 1;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;     // the iterator waits for a block
    bool ready_ = false;      // block_ is full and not taken
    bool finished_ = false;   // the thread is done: every row went out, or outcome_ says why not
    bool cancelled_ = false;  // the iterator is gone
    LoadOutcome outcome_ = LoadOutcome::Loaded;
    RowBlock block_;
    std::thread thread_;
};

}  // namespace vantrel::python
