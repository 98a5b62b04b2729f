/*
 * Take starts the reading thread on its first call and afterwards only wakes it. Produce converts
 * each run of BGRA pixels into block_ and stops in HandOver at every full block until the next
 * Take. The flags, block_ and outcome_ are shared by both threads under mutex_, and the destructor
 * ends a parked thread by having it throw Cancelled through the reader.
 */
#include "row_blocks.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "pixel_order.h"

namespace vantrel::python {

namespace {

// Thrown through the reader's callback to leave it when the iterator is gone; the reader
// keeps nothing that its destructors do not free.
struct Cancelled {};

}  // namespace

RowBlocks::RowBlocks(BmpReader reader, std::int32_t rowsPerBlock) : reader_(std::move(reader)) {
    const auto rowBytes = static_cast<std::size_t>(reader_.Width()) * 4;
    // Example: width 1000 gives 4000-byte rows, and 8388608 / 4000 gives 2097 fitting rows, so a
    // request of 5000 becomes 2097 and a request of 0 becomes 1; a row larger than MaxBlockBytes
    // still gets one row.
    const auto fitting = static_cast<std::int32_t>(
        std::clamp<std::size_t>(MaxBlockBytes / rowBytes, 1, static_cast<std::size_t>(INT32_MAX)));
    rowsPerBlock_ = std::clamp(rowsPerBlock, 1, fitting);
}

// The thread uses this object, so it must be joined before the members are destroyed; a thread
// waiting in HandOver sees cancelled_ and unwinds.
RowBlocks::~RowBlocks() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

RowBlocks::Next RowBlocks::Take(RowBlock& block) {
    std::unique_lock lock(mutex_);
    // A thread that has finished stays joinable, so a second thread never starts.
    if (!thread_.joinable() && !finished_) {
        wanted_ = true;
        thread_ = std::thread([this] { Produce(); });
    } else {
        wanted_ = true;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return ready_ || finished_; });
    wanted_ = false;
    if (ready_) {
        block = std::move(block_);
        ready_ = false;
        return Next::Block;
    }
    // Any reader outcome other than Loaded is reported as OutOfMemory.
    return outcome_ == LoadOutcome::Loaded ? Next::End : Next::OutOfMemory;
}

void RowBlocks::HandOver() {
    std::unique_lock lock(mutex_);
    ready_ = true;
    changed_.notify_all();
    // The next block is filled only once the iterator asks for it: one block at a time.
    changed_.wait(lock, [this] { return (wanted_ && !ready_) || cancelled_; });
    if (cancelled_) throw Cancelled{};
}

void RowBlocks::Produce() {
    const std::int32_t width = reader_.Width();
    const std::int32_t height = reader_.Height();
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    LoadOutcome outcome = LoadOutcome::Loaded;
    try {
        outcome = reader_.ReadPixelRows([&](PixelRows& run) {
            for (std::int32_t r = 0; r < run.rows; ++r) {
                const std::int32_t row = run.firstRow + r;
                // Take moved the previous block out and left bytes empty.
                if (!block_.bytes) {
                    // The block's rows arrive in order: its first row opens it.
                    block_.first = row;
                    // With 3 rows a block and height 7, the blocks cover rows 0–2, 3–5 and then 6
                    // alone.
                    block_.rows = std::min(rowsPerBlock_, height - row);
                    block_.bytes = NewPixelMemory(static_cast<std::size_t>(block_.rows) * rowBytes);
                }
                std::uint8_t* out = block_.bytes.get() +
                                    static_cast<std::size_t>(row - block_.first) * rowBytes +
                                    static_cast<std::size_t>(run.firstPixel) * 4;
                BgraToRgba(run.data + static_cast<std::size_t>(r) * run.stride,
                           static_cast<std::size_t>(run.pixels), out);
                // A run may cover only part of a row, so only the run that ends the block's last
                // row completes the block.
                const bool blockDone = run.rowEnd && row == block_.first + block_.rows - 1;
                if (blockDone) HandOver();
            }
        });
    } catch (const Cancelled&) {
        outcome = LoadOutcome::Loaded;
    } catch (const std::bad_alloc&) {
        outcome = LoadOutcome::OutOfMemory;
    }
    const std::lock_guard lock(mutex_);
    outcome_ = outcome;
    finished_ = true;
    changed_.notify_all();
}

}  // namespace vantrel::python
