// A file being written the way careful tools write one: into a new temporary beside the
// target, flushed to the disk, renamed over the target, and the folder flushed, so that
// once the output is reported done it survives a crash of the machine, and until then
// the target keeps its old content. A failure, a kill or a power cut never leaves the
// target half-written. Only targets that cannot be renamed over (devices, FIFOs,
// terminals, sockets) are written directly.
//
// An output file's states:
//
//            Open / Borrow                Commit: flush, close,
//   Idle ---------------------> Writing -----------------------------> Committed
//     ^                           |  |  \     (rename, folder flush)
//     |                           |  |   \ renamed, but the folder's flush failed
//     |        Commit with a batch|  |    +----------------------------> Placed
//     |                           |  | any failure before the rename,
//     |                           v  v Abandon, destruction
//     |                      Waiting  Failed (temporary removed; the target as it was)
//     |                   (the batch puts it in place and tells options.done)
//     +-- Open again, from any state (an unfinished output is abandoned first)
//
// Placed is a failure that changed the target: the new file has its name, but that name
// may not survive a crash of the machine.
//
// Writing writes into a temporary, straight into a device, or into a borrowed stream;
// which one is fixed at Open (see Into). A temporary may be written through a map of it
// instead of its stream (Map), decided once, before its first byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <tuple>

#include "files/file_stream.h"
#include "files/mapped_output.h"
#include "vantrel/bitmap_image.h"

namespace vantrel {

class CommitBatch;

struct OutputOptions {
    Durability durability = Durability::Durable;
    // When set, Commit leaves the closed temporary to the batch, which puts many outputs
    // in place with a few shared flushes; done then hears how it went.
    CommitBatch* batch = nullptr;
    std::function<void(int error, bool placed)> done;
};

// What an output path writes, as the file system resolves it: the folder that holds the
// file (device and file number) and the file's name there, symbolic links followed
// (dangling ones too), folded where the folder compares names without case. Two paths
// with the same identity write one file. False, with errno, when it cannot be told (the
// folder does not exist, say).
struct OutputIdentity {
    std::uint64_t device = 0;
    std::uint64_t folder = 0;
    std::string name;
    bool operator<(const OutputIdentity& other) const {
        return std::tie(device, folder, name) < std::tie(other.device, other.folder, other.name);
    }
};
bool IdentifyOutput(const char* utf8Path, OutputIdentity& identity);

// Whether an output at this path is written straight into its target, having nothing
// to rename over: it exists and is a device, a FIFO, a terminal or a socket.
bool WritesStraightIn(const char* utf8Path);
// The same for a caller that has looked at the path already: found is what IdentityOf
// gave, or null where it found nothing. Most systems then need no second look.
bool WritesStraightIn(const char* utf8Path, const FileIdentity* found);

class OutputFile {
  public:
    enum class State { Idle, Writing, Waiting, Committed, Placed, Failed };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output that was not committed is abandoned: its temporary is removed.
    ~OutputFile();

    // Opens the output for the UTF-8 path. False, with errno saying why, when it cannot
    // be opened; nothing has changed on disk then.
    bool Open(const char* utf8Path, const OutputOptions& options = {});
    // Writes into a stream the caller owns and keeps open (standard output); Commit
    // flushes it, and to the disk when it is a regular file.
    void Borrow(std::FILE* stream, Durability durability);
    std::FILE* Stream() const { return stream_; }
    State CurrentState() const { return state_; }
    // Makes the fresh temporary a file of size bytes whose bytes from from to to - 1 are
    // those of input, an open regular file that holds them: its blocks shared where the
    // file system can (from and to then move inward to whole blocks), else copied inside
    // the kernel from the file's start (from then 0). Every other byte, and any before
    // from, is the caller's to write (WriteAt and the stream, which
    // stays at offset 0). False with errno: ENOTSUP where the system can do neither (the
    // output is then as it was, for the rows to be written instead), ENODATA where the
    // input holds fewer bytes than it did, another errno for a failure of the output.
    bool StartAsCopyOf(std::FILE* input, std::uint64_t size, std::uint64_t& from,
                       std::uint64_t& to);
    // Makes the fresh temporary a file of size bytes written through a map of it where
    // the file system allows (mapped_output.h): MappedBytes then says where each byte goes,
    // and nothing is written through the stream. False with errno: ENOTSUP where it is
    // written as before (a device, a borrowed stream, a file system that may fault on a
    // mapped write or cannot reserve, a small output); another errno (ENOSPC) where it
    // cannot have that size, with nothing written.
    bool Map(std::uint64_t size);
    bool Mapped() const { return mapped_.Active(); }
    // The count bytes at offset of a mapped output, in place; null with errno set where
    // they cannot be mapped.
    std::uint8_t* MappedBytes(std::uint64_t offset, std::size_t count) {
        return mapped_.At(offset, count);
    }
    // Writes bytes at offset, after what the stream holds; for an output started as a
    // copy. False with errno set on failure.
    bool WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
    // Writes rowBytes bytes from each place in rows, one after another from offset, after
    // what the stream holds: for a producer whose rows lie apart in its own memory. Only
    // into a temporary that is not mapped; elsewhere false with errno ENOTSUP, nothing
    // written. False with errno set on failure.
    bool WriteRowsAt(std::uint64_t offset, std::span<const std::uint8_t* const> rows,
                     std::size_t rowBytes);
    // Closes the stream and puts the complete file in place. False, with errno saying
    // why, when any step failed; the target then holds what it held before (a direct
    // write excepted) and no temporary is left. With a batch, true means handed over.
    bool Commit();
    // Whether Commit left the file to the batch, which tells options.done how it went.
    bool Waiting() const { return state_ == State::Waiting; }
    // Whether a failed Commit had already renamed the file over its target: only the
    // folder's flush failed (errno said why).
    bool Placed() const { return state_ == State::Placed; }
    // Gives up an output being written: its temporary goes at once.
    void Abandon() noexcept;

  private:
    // Where Writing writes.
    enum class Into { Temporary, Straight, Borrowed };

    State state_ = State::Idle;
    Into into_ = Into::Temporary;
    std::FILE* stream_ = nullptr;
    // A temporary written through a map; closed before the stream.
    MappedOutput mapped_;
    OutputOptions options_;
    std::string target_;     // the file that receives the picture, symbolic links followed
    std::string temporary_;  // while Writing into a temporary
};

}  // namespace vantrel

// Users of the output file also batch its commits.
#include "files/commit_batch.h"  // IWYU pragma: export
