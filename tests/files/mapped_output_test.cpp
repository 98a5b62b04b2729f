// The mapped output: which outputs are written through a map of them, and that the bytes
// put into the map are the file's, across the borders of its windows.
#include "files/mapped_output.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "support/file_bytes.h"
#include "support/output_mapping.h"
#include "support/temp_dir.h"

#include <linux/magic.h>

namespace vantrel {
namespace {

constexpr std::uint64_t kLarge = std::uint64_t{4} << 20;
constexpr std::uint64_t kSmall = std::uint64_t{64} << 10;

// A tmpfs of the test's own, unmounted when it goes; mounting needs root.
class Tmpfs {
  public:
    explicit Tmpfs(const std::string& point) : point_(point) {
        std::filesystem::create_directories(point_);
        mounted_ = mount("tmpfs", point_.c_str(), "tmpfs", 0, "size=16m") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (mounted_) umount2(point_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

  private:
    std::string point_;
    bool mounted_ = false;
    std::string why_;
};

unsigned long FileSystemType(const std::string& folder) {
    struct statfs kind {};
    return statfs(folder.c_str(), &kind) == 0 ? static_cast<unsigned long>(kind.f_type) : 0;
}

// Where and how large an output is, what the process asks, and whether it is mapped:
// only where the file system cannot fault on a mapped write (ext4, XFS, tmpfs), and only
// when asked, since on none of them did the map measure faster than writes.
TEST(MappedOutput, WhichOutputsAreMapped) {
    TempDir dir;
    const Tmpfs tmpfs(dir.Path("tmpfs"));
    if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << tmpfs.Why();
    const std::string onTmpfs = dir.Path("tmpfs");
    const unsigned long here = FileSystemType(dir.Root());
    if (here != EXT4_SUPER_MAGIC && here != XFS_SUPER_MAGIC)
        GTEST_SKIP() << "the test folder is on neither ext4 nor XFS";
    const struct {
        const char* what;
        std::string folder;
        OutputMapping mapping;
        std::uint64_t size;
        bool mapped;
    } cases[] = {
        {"tmpfs, large", onTmpfs, OutputMapping::WhereFaster, kLarge, false},
        {"tmpfs, small, wherever safe", onTmpfs, OutputMapping::WhereSafe, kSmall, true},
        {"tmpfs, large, wherever safe", onTmpfs, OutputMapping::WhereSafe, kLarge, true},
        {"tmpfs, never", onTmpfs, OutputMapping::Never, kLarge, false},
        {"ext4 or XFS, large", dir.Root(), OutputMapping::WhereFaster, kLarge, false},
        {"ext4 or XFS, wherever safe", dir.Root(), OutputMapping::WhereSafe, kSmall, true},
        {"ext4 or XFS, never", dir.Root(), OutputMapping::Never, kLarge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MapsOutputIn(c.folder, c.mapping, c.size), c.mapped);
    }
}

// A stream the caller keeps and a device written straight in have no temporary to map.
TEST(MappedOutput, OnlyATemporaryIsMapped) {
    TempDir dir;
    const ScopedOutputMapping anywhere(OutputMapping::WhereSafe);
    const std::string kept = dir.Path("kept.bmp");
    std::FILE* stream = std::fopen(kept.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    OutputFile borrowed;
    borrowed.Borrow(stream, Durability::NoSync);
    EXPECT_FALSE(borrowed.Map(kLarge));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_TRUE(borrowed.Commit());
    std::fclose(stream);
    EXPECT_EQ(std::filesystem::file_size(kept), 0u);

    OutputFile device;
    ASSERT_TRUE(device.Open("/dev/null"));
    EXPECT_FALSE(device.Map(kLarge));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_TRUE(device.Commit());
}

// Bytes put in place in pieces that straddle the windows' borders are the file's bytes,
// and the file is exactly as large as reserved; nothing past it can be asked for.
TEST(MappedOutput, BytesLandWhereTheyArePutAcrossWindows) {
    TempDir dir;
    const ScopedOutputMapping anywhere(OutputMapping::WhereSafe);
    if (!MapsOutputIn(dir.Root(), OutputMapping::WhereSafe))
        GTEST_SKIP() << "outputs are not mapped on the test folder's file system";
    const std::string path = dir.Path("out.bin");
    const std::uint64_t size = (std::uint64_t{5} << 20) + 123;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    OutputFile out;
    OutputOptions options;
    options.durability = Durability::NoSync;
    ASSERT_TRUE(out.Open(path.c_str(), options));
    ASSERT_TRUE(out.Map(size));
    EXPECT_EQ(out.MappedBytes(size - 10, 11), nullptr) << "past the reserved size";
    EXPECT_EQ(errno, EINVAL);
    // Pieces of an odd size, the last one short.
    for (std::uint64_t at = 0; at < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(300001, size - at));
        std::uint8_t* place = out.MappedBytes(at, count);
        ASSERT_NE(place, nullptr) << "at " << at;
        std::memcpy(place, expected.data() + at, count);
        at += count;
    }
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

}  // namespace
}  // namespace vantrel
