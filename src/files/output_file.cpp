#include "files/output_file.h"

#include <cerrno>
#include <utility>

#include "files/commit_batch.h"
#include "files/file_stream.h"
#include "files/system_calls.h"
#include "files/temporary_file.h"

namespace vantrel {

bool WritesStraightIn(const char* utf8Path) {
    if (utf8Path == nullptr || *utf8Path == '\0') return false;
    return system_calls::IsStraightIn(utf8Path);
}

bool WritesStraightIn(const char* utf8Path, const FileIdentity* found) {
    if (utf8Path == nullptr || *utf8Path == '\0') return false;
    return system_calls::IsStraightIn(utf8Path, found);
}

bool IdentifyOutput(const char* utf8Path, OutputIdentity& identity) {
    identity = OutputIdentity{};
    if (utf8Path == nullptr || *utf8Path == '\0') {
        errno = ENOENT;
        return false;
    }
    system_calls::OutputName resolved;
    if (const int error = system_calls::ResolveOutputName(utf8Path, resolved); error != 0) {
        errno = error;
        return false;
    }
    identity.device = resolved.device;
    identity.folder = resolved.folder;
    identity.name = std::move(resolved.name);
    return true;
}

OutputFile::~OutputFile() {
    Abandon();
}

void OutputFile::Abandon() noexcept {
    if (state_ != State::Writing) return;
    const int saved = errno;
    mapped_.Close();
    // A stream given up on: its close's answer no longer matters.
    if (stream_ != nullptr && into_ != Into::Borrowed) (void)std::fclose(stream_);
    stream_ = nullptr;
    if (into_ == Into::Temporary) RemoveTemporary(temporary_);
    temporary_.clear();
    state_ = State::Failed;
    errno = saved;
}

void OutputFile::Borrow(std::FILE* stream, Durability durability) {
    Abandon();
    stream_ = stream;
    into_ = Into::Borrowed;
    options_ = OutputOptions{};
    options_.durability = durability;
    state_ = State::Writing;
}

bool OutputFile::Open(const char* utf8Path, const OutputOptions& options) {
    Abandon();
    options_ = options;
    state_ = State::Failed;
    if (utf8Path == nullptr || *utf8Path == '\0') {
        errno = ENOENT;
        return false;
    }
    system_calls::Target target;
    if (const int error = system_calls::ResolveTarget(utf8Path, target); error != 0) {
        errno = error;
        return false;
    }
    target_ = target.path;
    if (target.renamable) {
        into_ = Into::Temporary;
        stream_ = CreateTemporary(target, temporary_);
    } else {
        // A device, a FIFO, a terminal or a socket: nothing to rename over, straight in.
        into_ = Into::Straight;
        stream_ = OpenFile(utf8Path, "wb").release();
    }
    if (stream_ == nullptr) return false;
    state_ = State::Writing;
    return true;
}

bool OutputFile::StartAsCopyOf(std::FILE* input, std::uint64_t size, std::uint64_t& from,
                               std::uint64_t& to) {
    // Only a fresh temporary: a direct write or a borrowed stream has no blocks of its own.
    if (state_ != State::Writing || into_ != Into::Temporary || std::ftell(stream_) != 0) {
        errno = ENOTSUP;
        return false;
    }
    const int error = system_calls::ShareRange(input, stream_, size, from, to);
    errno = error;
    return error == 0;
}

bool OutputFile::Map(std::uint64_t size) {
    // Only a temporary, before anything is written into it.
    if (state_ != State::Writing || into_ != Into::Temporary || mapped_.Active()) {
        errno = ENOTSUP;
        return false;
    }
    const int error = mapped_.Start(stream_, size);
    errno = error;
    return error == 0;
}

bool OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    if (state_ != State::Writing) {
        errno = EBADF;
        return false;
    }
    return vantrel::WriteAt(stream_, offset, bytes, count);
}

bool OutputFile::WriteRowsAt(std::uint64_t offset, std::span<const std::uint8_t* const> rows,
                             std::size_t rowBytes) {
    if (state_ != State::Writing || into_ != Into::Temporary || mapped_.Active()) {
        errno = ENOTSUP;
        return false;
    }
    return vantrel::WriteRowsAt(stream_, offset, rows, rowBytes);
}

bool OutputFile::Commit() {
    if (state_ != State::Writing) {
        errno = EBADF;
        return false;
    }
    const bool durable = options_.durability == Durability::Durable;
    // Bytes written through the map are in the page cache already; the flush below
    // writes them to the disk as any others.
    mapped_.Close();
    // Buffered bytes reach the file only on the flush; a full disk often shows only then.
    errno = 0;
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) error = errno != 0 ? errno : EIO;
    if (into_ == Into::Borrowed) {
        // A stream the caller keeps: flushed to the disk only where it is a file.
        if (error == 0 && durable && system_calls::IsRegularStream(stream_))
            error = system_calls::FlushToDisk(stream_);
        stream_ = nullptr;
        state_ = error == 0 ? State::Committed : State::Failed;
        errno = error;
        return error == 0;
    }
    // A batch flushes its files itself, together where the file system allows.
    // A device or FIFO written straight in has nothing to flush to a disk.
    const bool batched = options_.batch != nullptr && into_ == Into::Temporary;
    if (error == 0 && durable && into_ == Into::Temporary && !batched)
        error = system_calls::FlushToDisk(stream_);
    // Only a batch weighs its files by their length.
    const std::uint64_t length = error == 0 && batched ? system_calls::StreamLength(stream_) : 0;
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    if (error == 0 && !closed) error = errno != 0 ? errno : EIO;
    stream_ = nullptr;
    if (error != 0) {
        Abandon();
        errno = error;
        return false;
    }
    if (into_ == Into::Straight) {
        state_ = State::Committed;
        return true;
    }
    std::string temporary = std::move(temporary_);
    temporary_.clear();
    if (batched) {
        state_ = State::Waiting;
        options_.batch->Add(std::move(temporary), target_, length, options_.durability,
                            std::move(options_.done));
        return true;
    }
    error = RenameTemporary(temporary, target_, options_.durability);
    if (error != 0) {
        state_ = State::Failed;
        errno = error;
        return false;
    }
    if (durable) error = system_calls::FlushFolder(system_calls::FolderOf(target_));
    state_ = error == 0 ? State::Committed : State::Placed;
    errno = error;
    return error == 0;
}

}  // namespace vantrel
