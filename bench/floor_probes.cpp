// The floors that make bench sets beside the job and Save: what the plainest program
// pays for the same bytes.
//
//   floor_probes table INPUT OUTPUT   reads INPUT in 1 MiB blocks, maps every byte through
//                                     a 256-entry table (the identity, built at run time
//                                     so that the lookups stay) and writes it to OUTPUT
//   floor_probes write INPUT OUTPUT   reads INPUT whole (not timed), then writes that
//                                     buffer to a new file OUTPUT and prints the
//                                     milliseconds the write took, as Save's timer does
//
// Neither flushes to the disk, as the job with --no-sync and Save with NoSync do not.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "call_timing.h"

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

bool WriteAll(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t done = write(descriptor, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// Up to count bytes; fewer only at the end of the file. -1 on a failed read.
ssize_t ReadFull(int descriptor, std::uint8_t* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = read(descriptor, bytes + got, count - got);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return -1;
        if (done == 0) break;
        got += static_cast<std::size_t>(done);
    }
    return static_cast<ssize_t>(got);
}

int CreateNew(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int Fail(const char* what, const char* path) {
    std::fprintf(stderr, "floor_probes: cannot %s %s: %s\n", what, path, std::strerror(errno));
    return 1;
}

int ReadTableWrite(const char* input, const char* output, std::uint8_t tableStart) {
    const int from = open(input, O_RDONLY | O_CLOEXEC);
    if (from < 0) return Fail("open", input);
    const int to = CreateNew(output);
    if (to < 0) return Fail("create", output);
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i + tableStart);
    std::vector<std::uint8_t> block(kBlockBytes);
    for (;;) {
        const ssize_t got = ReadFull(from, block.data(), block.size());
        if (got < 0) return Fail("read", input);
        if (got == 0) break;
        const auto count = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < count; ++i)
            block[i] = table[block[i]];
        if (!WriteAll(to, block.data(), count)) return Fail("write", output);
    }
    close(from);
    if (close(to) != 0) return Fail("write", output);
    return 0;
}

int WritePreparedBuffer(const char* input, const char* output) {
    const int from = open(input, O_RDONLY | O_CLOEXEC);
    if (from < 0) return Fail("open", input);
    const off_t length = lseek(from, 0, SEEK_END);
    if (length < 0 || lseek(from, 0, SEEK_SET) != 0) return Fail("measure", input);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    if (ReadFull(from, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
        return Fail("read", input);
    close(from);
    const auto start = std::chrono::steady_clock::now();
    const int to = CreateNew(output);
    if (to < 0) return Fail("create", output);
    if (!WriteAll(to, buffer.data(), buffer.size())) return Fail("write", output);
    if (close(to) != 0) return Fail("write", output);
    std::printf("%.3f\n", vantrel_bench::MillisecondsSince(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_probes table|write INPUT OUTPUT\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    // Read through volatile: the compiler cannot see the table is the identity and drop it.
    volatile std::uint8_t tableStart = 0;
    if (mode == "table") return ReadTableWrite(argv[2], argv[3], tableStart);
    if (mode == "write") return WritePreparedBuffer(argv[2], argv[3]);
    std::fprintf(stderr, "floor_probes: unknown probe %s\n", argv[1]);
    return 2;
}
