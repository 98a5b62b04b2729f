// A failed, killed or concurrent write never destroys a file: the output path holds either
// what it held before or the complete new picture. Checked through the three ways in:
// the library's Save, the module's export and the tool. Failures are made without a full
// disk: a child process whose file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes
// writes past it fail with EFBIG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/build_dir.h"
#include "support/file_bytes.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "vantrel/bitmap_image.h"
#include "vantrel_bmp_corners.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const std::string kToolPath = BuiltFile("bmpcorners");

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

ChildLimits FileSizeLimit(rlim_t bytes) {
    ChildLimits limits;
    limits.fileSize = bytes;
    return limits;
}

// Names in folder that start with a dot: the temporaries of outputs being written.
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : Listing(folder))
        if (name[0] == '.') names.push_back(name);
    return names;
}

// The first folder on the way to path that other users may not pass through (no search
// permission for others), or an empty path when there is none.
fs::path FirstClosedToOthers(const fs::path& path) {
    fs::path reached;
    for (const fs::path& part : fs::absolute(path)) {
        reached /= part;
        struct stat info {};
        if (stat(reached.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return reached;
    }
    return {};
}

// A tmpfs of its own at folder, with options such as "size=300k"; false where this
// process may not mount one.
bool MountTmpfs(const fs::path& folder, const std::string& options) {
    fs::create_directories(folder);
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

class SafeOutput : public LoadedModuleTest {
  protected:
    void SetUp() override {
        LoadedModuleTest::SetUp();
        folder = dir.Root();
        // The user nobody runs the tool in one test: it must reach the files.
        fs::permissions(folder, fs::perms(0755));
        fs::create_directories(folder / "work");
    }

    // The tool as a user runs it, its standard error read through a pipe (a file would
    // fall under a file-size limit too).
    ToolRun Tool(const std::vector<std::string>& arguments, ToolOptions options = {},
                 const std::string& tool = kToolPath) const {
        options.err = StderrTo::Pipe;
        return RunTool(tool, arguments, folder.string(), options);
    }
    ToolRun Tool(const std::vector<std::string>& arguments, const ChildLimits& limits) const {
        ToolOptions options;
        options.limits = limits;
        return Tool(arguments, options);
    }

    // Files under test live in work/, so that a stray temporary there shows in a listing.
    std::string At(const std::string& name) const { return (folder / "work" / name).string(); }

    int Export(const std::string& in, const std::string& out) const {
        const fs::path inPath(in), outPath(out);
        return corners(inPath.u16string().c_str(), outPath.u16string().c_str());
    }

    // A picture with no black pixel, whose corner job output is larger than the file.
    static std::vector<std::uint8_t> Picture(std::int32_t depth, std::int32_t side,
                                             std::uint8_t shade) {
        BitmapImage image;
        image.ChangeBitDepth(depth);
        image.Resize(side, side);
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x) {
                image.PixelAt(x, y) = PixelBGRA{shade, static_cast<std::uint8_t>(x),
                                                static_cast<std::uint8_t>(y), 255};
            }
        }
        const TempDir scratch;
        image.Save(scratch.Path("picture.bmp").c_str());
        return ReadFileBytes(scratch.Path("picture.bmp"));
    }

    TempDir dir;
    fs::path folder;  // dir's root
};

// Inputs whose painted output is larger than they are: the writer's file goes past the
// size limit even though the input fits under it.
std::vector<std::uint8_t> TruncatedTrueColour() {
    BmpBuilder file(200, 200, 24);
    for (int y = 0; y < 20; ++y)
        file.Row(std::vector<std::uint8_t>(600, static_cast<std::uint8_t>(40 + y)));
    return file.Bytes();
}

std::vector<std::uint8_t> ShortColourTable() {
    BmpBuilder file(300, 300, 8);
    for (int i = 0; i < 4; ++i)
        file.Colour(static_cast<std::uint8_t>(60 * i), 100, 200);
    for (int y = 0; y < 300; ++y)
        file.Row(std::vector<std::uint8_t>(300, static_cast<std::uint8_t>(y % 4)));
    return file.Bytes();
}

TEST_F(SafeOutput, AWriteThatFailsLeavesEveryFileAsItWas) {
    struct Input {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Input inputs[] = {{"truncated 24-bit", TruncatedTrueColour()},
                            {"8-bit with 4 colours", ShortColourTable()}};
    enum class Target { InPlace, Existing, New };
    enum class Route { Tool, Export };
    const std::vector<std::uint8_t> existing = Picture(32, 10, 7);

    for (const Input& input : inputs) {
        // Fails inside the headers, in the colour table or the first rows, and near the end.
        const rlim_t limits[] = {20, 1100, input.bytes.size()};
        for (const rlim_t limit : limits) {
            for (const Target target : {Target::InPlace, Target::Existing, Target::New}) {
                for (const Route route : {Route::Tool, Route::Export}) {
                    SCOPED_TRACE(std::string(input.what) + ", limit " + std::to_string(limit) +
                                 ", target " + std::to_string(static_cast<int>(target)) +
                                 (route == Route::Tool ? ", tool" : ", export"));
                    fs::remove_all(folder / "work");
                    fs::create_directories(folder / "work");
                    WriteFileBytes(At("in.bmp"), input.bytes);
                    if (target == Target::Existing) WriteFileBytes(At("out.bmp"), existing);
                    const std::string out =
                        target == Target::InPlace ? At("in.bmp") : At("out.bmp");
                    const std::set<std::string> before = Listing(folder / "work");

                    if (route == Route::Tool) {
                        const ToolRun run = Tool({At("in.bmp"), out}, FileSizeLimit(limit));
                        EXPECT_EQ(run.exitCode, 3);
                        EXPECT_EQ(run.err,
                                  "bmpcorners: cannot write " + out + ": file too large\n");
                    } else {
                        EXPECT_EQ(
                            RunInChild([&]() { return Export(At("in.bmp"), out) == 999 ? 0 : 1; },
                                       FileSizeLimit(limit)),
                            0);
                    }

                    EXPECT_EQ(ReadFileBytes(At("in.bmp")), input.bytes);
                    if (target == Target::Existing) {
                        EXPECT_EQ(ReadFileBytes(At("out.bmp")), existing);
                    }
                    EXPECT_EQ(Listing(folder / "work"), before) << "no stray file, no new output";
                }
            }
        }
    }
}

// A process killed while it writes in place leaves the old picture or the complete new
// one, never a mixture, whenever the kill comes; and at least one kill must land in the
// middle of the write (its temporary left beside the picture), or the test has not shown
// what it is about.
TEST_F(SafeOutput, AKilledWriterLeavesTheOldPictureOrTheNewOne) {
    const std::vector<std::uint8_t> original = Picture(24, 1200, 9);
    WriteFileBytes(At("expected.bmp"), original);
    ASSERT_EQ(Export(At("expected.bmp"), At("expected.bmp")), 999);
    const std::vector<std::uint8_t> painted = ReadFileBytes(At("expected.bmp"));
    fs::remove(At("expected.bmp"));
    ASSERT_NE(painted, original);

    // Where a kill fell: before the temporary was made, while it was written (the
    // temporary is left), or after the rename.
    enum class Landed { Before, During, After };
    int sawOld = 0, sawNew = 0, sawTemporary = 0;
    const auto killAfter = [&](long delayUs) {
        SCOPED_TRACE("kill after " + std::to_string(delayUs) + " us");
        WriteFileBytes(At("pic.bmp"), original);
        const pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child < 0) return Landed::Before;
        if (child == 0) _exit(Export(At("pic.bmp"), At("pic.bmp")) == 999 ? 0 : 1);
        const timespec pause{delayUs / 1000000L, (delayUs % 1000000L) * 1000L};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);

        const std::vector<std::uint8_t> now = ReadFileBytes(At("pic.bmp"));
        EXPECT_TRUE(now == original || now == painted) << "a mixture of " << now.size() << " bytes";
        sawOld += now == original ? 1 : 0;
        sawNew += now == painted ? 1 : 0;
        // The one thing a kill may leave: its own temporary, beside the picture.
        bool temporary = false;
        for (const std::string& name : Listing(folder / "work")) {
            if (name == "pic.bmp") continue;
            EXPECT_EQ(name.rfind(".pic.bmp.", 0), 0u) << name;
            temporary = true;
            fs::remove(At(name));
        }
        sawTemporary += temporary ? 1 : 0;
        return now == painted ? Landed::After : temporary ? Landed::During : Landed::Before;
    };
    for (const long delayMs : {0L, 1L, 2L, 4L, 7L, 11L, 17L, 25L, 40L, 60L, 90L, 140L, 200L})
        killAfter(delayMs * 1000L);
    // However fast or loaded the machine, the write takes some time between a kill that
    // came too early and one that came too late: look for it there.
    long early = 0, late = 2000000;
    for (int attempt = 0; attempt < 40 && sawTemporary == 0 && late - early > 1; ++attempt) {
        const long middle = early + (late - early) / 2;
        (killAfter(middle) == Landed::After ? late : early) = middle;
    }
    EXPECT_GT(sawTemporary, 0) << "no kill landed in the middle of a write";
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
    RecordProperty("temporaries", sawTemporary);
}

// Processes writing different pictures to one output at once: what remains is one of
// the complete outputs, never one picture's header over another's rows.
TEST_F(SafeOutput, ConcurrentWritersLeaveOneCompleteOutput) {
    constexpr int kWriters = 6;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int i = 0; i < kWriters; ++i) {
        const std::string in = At("in" + std::to_string(i) + ".bmp");
        WriteFileBytes(in,
                       Picture(i % 2 == 0 ? 24 : 8, 300 + 40 * i, static_cast<std::uint8_t>(i)));
        ASSERT_EQ(Export(in, At("alone.bmp")), 999);
        expected.push_back(ReadFileBytes(At("alone.bmp")));
    }
    fs::remove(At("alone.bmp"));

    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> children;
        for (int i = 0; i < kWriters; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (int repeat = 0; repeat < 3; ++repeat)
                    Export(At("in" + std::to_string(i) + ".bmp"), At("shared.bmp"));
                _exit(0);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::vector<std::uint8_t> result = ReadFileBytes(At("shared.bmp"));
        bool matchesOne = false;
        for (const auto& candidate : expected)
            matchesOne = matchesOne || result == candidate;
        EXPECT_TRUE(matchesOne) << "round " << round << ": " << result.size() << " bytes";
    }
    EXPECT_EQ(Listing(folder / "work").size(), kWriters + 1u) << "no stray temporary";
}

TEST_F(SafeOutput, TheOutputPathKeepsWhatItWas) {
    const std::vector<std::uint8_t> input = Picture(24, 90, 3);
    WriteFileBytes(At("in.bmp"), input);

    // A symbolic link stays a link, and the file it names receives the picture.
    WriteFileBytes(At("real.bmp"), {1, 2, 3});
    fs::create_symlink("real.bmp", At("link.bmp"));
    EXPECT_EQ(Export(At("in.bmp"), At("link.bmp")), 999);
    EXPECT_TRUE(fs::is_symlink(At("link.bmp")));
    EXPECT_GT(fs::file_size(At("real.bmp")), 3u);
    // A link that names no file yet: the file is created, the link kept.
    fs::create_symlink("later.bmp", At("dangling.bmp"));
    EXPECT_EQ(Export(At("in.bmp"), At("dangling.bmp")), 999);
    EXPECT_TRUE(fs::is_symlink(At("dangling.bmp")));
    EXPECT_GT(fs::file_size(At("later.bmp")), 0u);

    // An existing output keeps its permission bits; a new one gets 0666 less the umask.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        WriteFileBytes(At("kept.bmp"), {1});
        ASSERT_EQ(chmod(At("kept.bmp").c_str(), mode), 0);
        EXPECT_EQ(Export(At("in.bmp"), At("kept.bmp")), 999);
        struct stat status {};
        ASSERT_EQ(stat(At("kept.bmp").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_GT(status.st_size, 1);
    }
    const mode_t mask = umask(027);
    EXPECT_EQ(Export(At("in.bmp"), At("fresh.bmp")), 999);
    umask(mask);
    struct stat fresh {};
    ASSERT_EQ(stat(At("fresh.bmp").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, mode_t{0640});

    // A folder is refused as before, and left alone.
    fs::create_directory(At("adir"));
    EXPECT_EQ(Tool({At("in.bmp"), At("adir")}).exitCode, 3);
    EXPECT_TRUE(fs::is_directory(At("adir")));
    EXPECT_TRUE(fs::is_empty(At("adir")));
}

// Outputs that are not regular files cannot be renamed over; they are written directly.
TEST_F(SafeOutput, NonRegularOutputsAreWrittenDirectly) {
    const std::vector<std::uint8_t> input = Picture(8, 64, 5);
    WriteFileBytes(At("in.bmp"), input);
    ASSERT_EQ(Export(At("in.bmp"), At("reference.bmp")), 999);
    const std::vector<std::uint8_t> reference = ReadFileBytes(At("reference.bmp"));

    // The tool writing to /dev/stdout, captured through a pipe-less redirect into a file
    // and through a real pipe.
    const std::string toFile =
        std::string(kToolPath) + " " + At("in.bmp") + " /dev/stdout > " + At("stdout.bmp");
    EXPECT_EQ(std::system(toFile.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(At("stdout.bmp")), reference);
    const std::string throughPipe =
        std::string(kToolPath) + " " + At("in.bmp") + " /dev/stdout | cat > " + At("piped.bmp");
    EXPECT_EQ(std::system(throughPipe.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(At("piped.bmp")), reference);

    // A FIFO: a reader at the other end receives the whole picture.
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    const std::string readFifo = "cat " + At("fifo") + " > " + At("from-fifo.bmp") + " &";
    ASSERT_EQ(std::system(readFifo.c_str()), 0);
    EXPECT_EQ(Export(At("in.bmp"), At("fifo")), 999);
    for (int wait = 0; wait < 200 && ReadFileBytes(At("from-fifo.bmp")) != reference; ++wait)
        usleep(10000);
    EXPECT_EQ(ReadFileBytes(At("from-fifo.bmp")), reference);

    // /dev/null takes the picture and stays a device.
    EXPECT_EQ(Tool({At("in.bmp"), "/dev/null"}).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Every refusal names the reason of the call that failed, and changes nothing.
TEST_F(SafeOutput, EachRefusalGivesTheSystemsOwnReason) {
    WriteFileBytes(At("in.bmp"), Picture(24, 60, 2));
    fs::create_symlink("loop2", At("loop1"));
    fs::create_symlink("loop1", At("loop2"));
    fs::create_directories(folder / "closed");
    ChildLimits lockedOut;
    // Root may write anywhere: the user nobody, who may not write in closed/, is locked
    // out instead. Nobody runs a copy of the tool in the test's folder, since the build
    // folder may lie in one that only its owner can enter (a clone in a private folder).
    std::string lockedOutTool = kToolPath;
    const fs::path closedToNobody = getuid() == 0 ? FirstClosedToOthers(folder) : fs::path();
    if (getuid() == 0) {
        lockedOut.asNobody = true;
        fs::permissions(folder / "closed", fs::perms(0755));
        fs::create_directories(folder / "bin");
        lockedOutTool = (folder / "bin" / "bmpcorners").string();
        fs::copy_file(kToolPath, lockedOutTool);
        fs::permissions(lockedOutTool, fs::perms(0755));
    } else {
        fs::permissions(folder / "closed", fs::perms(0555));
    }
    ChildLimits fewFiles;
    fewFiles.openFiles = 4;  // the standard three and the input

    struct Case {
        const char* what;
        std::string output;
        ChildLimits limits;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a link loop", At("loop1"), {}, "too many levels of symbolic links"},
        {"a folder one may not write", (folder / "closed" / "out.bmp").string(), lockedOut,
         "permission denied"},
        {"a missing folder", At("missing/out.bmp"), {}, "no such file"},
        {"a file as a folder", At("in.bmp") + "/out.bmp", {}, "not a directory"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Not under the sanitizers, whose runtimes open descriptors of their own.
    cases.push_back({"too many open files", At("out.bmp"), fewFiles, "too many open files"});
#endif
    const std::set<std::string> before = Listing(folder / "work");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.limits.asNobody && !closedToNobody.empty()) continue;
        ToolOptions options;
        options.limits = c.limits;
        const ToolRun run =
            Tool({At("in.bmp"), c.output}, options, c.limits.asNobody ? lockedOutTool : kToolPath);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, "bmpcorners: cannot write " + c.output + ": " + c.reason + "\n");
        EXPECT_EQ(Listing(folder / "work"), before);
    }
    EXPECT_TRUE(fs::is_symlink(At("loop1")));
    EXPECT_TRUE(fs::is_empty(folder / "closed"));
    if (!closedToNobody.empty()) {
        GTEST_SKIP() << "the other refusals were checked; a folder one may not write was not: the "
                        "user nobody cannot pass through "
                     << closedToNobody << " to reach the test's folder " << folder
                     << " (set TMPDIR to a folder others may enter)";
    }
}

// A name too long to take the temporary's prefix and suffix still gets a temporary,
// a shorter one: the picture is never written over in place, so a write that fails
// leaves it whole.
TEST_F(SafeOutput, ANameNearTheLimitIsStillReplacedThroughATemporary) {
    const std::string name = std::string(251, 'n') + ".bmp";  // 255 bytes
    const std::vector<std::uint8_t> original = TruncatedTrueColour();
    WriteFileBytes(At(name), original);
    const ToolRun failed = Tool({"-i", At(name)}, FileSizeLimit(1100));
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.err, "bmpcorners: cannot write " + At(name) + ": file too large\n");
    EXPECT_EQ(ReadFileBytes(At(name)), original);
    EXPECT_EQ(Listing(folder / "work"), std::set<std::string>{name});

    WriteFileBytes(At("copy.bmp"), original);
    ASSERT_EQ(Export(At("copy.bmp"), At("expected.bmp")), 999);
    const ToolRun done = Tool({"-i", At(name)});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(ReadFileBytes(At(name)), ReadFileBytes(At("expected.bmp")));
    EXPECT_TRUE(Temporaries(folder / "work").empty());
}

// A file system with no room left, no free inode, or no writing at all: the tool says
// so and every picture stays as it was, never overwritten in place.
TEST_F(SafeOutput, AFullOrReadOnlyFileSystemLeavesEveryPictureAsItWas) {
    const std::vector<std::uint8_t> input = Picture(24, 200, 6);  // 120 KB
    const std::vector<std::uint8_t> existing = Picture(8, 40, 1);
    enum class Take { Blocks, Inodes, Writing };
    struct Case {
        const char* what;
        const char* options;
        Take take;
        const char* reason;
    };
    const Case cases[] = {
        {"no free block", "size=512k", Take::Blocks, "no space left on device"},
        {"no free inode", "size=1m,nr_inodes=8", Take::Inodes, "no space left on device"},
        {"read-only", "size=1m", Take::Writing, "read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mountPoint = folder / "fs";
        if (!MountTmpfs(mountPoint, c.options))
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        const std::unique_ptr<const fs::path, decltype([](const fs::path* at) {
                                  umount2(at->c_str(), MNT_DETACH);
                              })>
            unmount(&mountPoint);
        const std::string in = (mountPoint / "in.bmp").string();
        const std::string out = (mountPoint / "out.bmp").string();
        WriteFileBytes(in, input);
        WriteFileBytes(out, existing);
        switch (c.take) {
            case Take::Blocks: {
                // One file grows until the size limit stops it.
                std::unique_ptr<std::FILE, decltype(&std::fclose)> filler(
                    std::fopen((mountPoint / "filler").string().c_str(), "wb"), &std::fclose);
                ASSERT_TRUE(filler);
                const std::vector<char> block(4096, 'x');
                while (std::fwrite(block.data(), 1, block.size(), filler.get()) == block.size() &&
                       std::fflush(filler.get()) == 0) {
                }
                break;
            }
            case Take::Inodes:
                for (int i = 0; i < 16; ++i) {
                    std::FILE* empty = std::fopen(
                        (mountPoint / ("empty" + std::to_string(i))).string().c_str(), "wb");
                    if (empty == nullptr) break;
                    std::fclose(empty);
                }
                break;
            case Take::Writing:
                ASSERT_EQ(
                    mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"),
                    0);
                break;
        }
        const std::set<std::string> before = Listing(mountPoint);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"-i", in}, std::vector<std::string>{in, out}}) {
            const ToolRun run = Tool(arguments);
            EXPECT_EQ(run.exitCode, 3) << arguments[0];
            EXPECT_EQ(run.err,
                      "bmpcorners: cannot write " + arguments.back() + ": " + c.reason + "\n");
            EXPECT_EQ(ReadFileBytes(in), input);
            EXPECT_EQ(ReadFileBytes(out), existing);
            EXPECT_EQ(Listing(mountPoint), before);
        }
    }
}

// A signal that ends a batch removes every temporary, written or waiting to be put in
// place, and the process ends as the signal would; each picture is its old or its new
// self.
TEST_F(SafeOutput, ASignalDuringABatchLeavesNoTemporary) {
    const std::vector<std::uint8_t> original = Picture(24, 1000, 4);
    WriteFileBytes(At("expected.bmp"), original);
    ASSERT_EQ(Export(At("expected.bmp"), At("expected.bmp")), 999);
    const std::vector<std::uint8_t> painted = ReadFileBytes(At("expected.bmp"));
    fs::remove(At("expected.bmp"));

    // Every signal whose default action ends the process and that may come from outside.
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::vector<std::string> arguments = {"-i", "-j", "2"};
        for (int i = 0; i < 12; ++i) {
            const std::string name = At("p" + std::to_string(i) + ".bmp");
            WriteFileBytes(name, original);
            arguments.push_back(name);
        }
        // The signal comes once the first temporary exists.
        bool sawTemporary = false;
        ToolOptions options;
        options.whileRunning = [&](pid_t tool) {
            for (int wait = 0; wait < 2000 && !sawTemporary; ++wait) {
                sawTemporary = !Temporaries(folder / "work").empty();
                if (!sawTemporary) usleep(1000);
            }
            kill(tool, signalNumber);
        };
        const ToolRun run = Tool(arguments, options);
        EXPECT_TRUE(sawTemporary) << "the batch ended before the signal came";
        if (sawTemporary) {
            EXPECT_EQ(run.signal, signalNumber) << "exit code " << run.exitCode << ": " << run.err;
        }
        EXPECT_EQ(Temporaries(folder / "work"), std::vector<std::string>{});
        for (int i = 0; i < 12; ++i) {
            const std::vector<std::uint8_t> now =
                ReadFileBytes(At("p" + std::to_string(i) + ".bmp"));
            EXPECT_TRUE(now == original || now == painted) << i;
        }
    }
}

// A file-size limit (ulimit -f) with SIGXFSZ at its default action, as a shell leaves it:
// the file that would pass the limit fails as "file too large", leaves no temporary, and
// the rest of the batch is done.
TEST_F(SafeOutput, AFileSizeLimitFailsOneFileAndTheBatchGoesOn) {
    const std::vector<std::uint8_t> small = Picture(8, 40, 3);
    const std::vector<std::uint8_t> large = Picture(24, 200, 5);  // 120 KB
    WriteFileBytes(At("a.bmp"), small);
    WriteFileBytes(At("large.bmp"), large);
    WriteFileBytes(At("z.bmp"), small);
    fs::create_directories(folder / "work" / "out");
    ChildLimits limits = FileSizeLimit(64 * 1024);
    limits.fileSizeSignal = true;
    const ToolRun run =
        Tool({"-j", "1", "-o", At("out"), At("a.bmp"), At("large.bmp"), At("z.bmp")}, limits);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "bmpcorners: cannot write " + At("out") + "/large.bmp: file too large\n");
    EXPECT_EQ(Listing(folder / "work" / "out"), (std::set<std::string>{"a.bmp", "z.bmp"}));
}

// A finished file is put in place and reported on a timer, not only when another file
// joins the batch: while the next input (a FIFO) is slow to come, the first is done, and
// a signal in that time does not take it away.
TEST_F(SafeOutput, AFinishedFileIsNotHeldBackByASlowNextInput) {
    const std::vector<std::uint8_t> picture = Picture(8, 40, 3);
    WriteFileBytes(At("a.bmp"), picture);
    ASSERT_EQ(mkfifo(At("slow.bmp").c_str(), 0600), 0);
    fs::create_directories(folder / "work" / "out");
    bool doneWhileWaiting = false;
    ToolOptions options;
    options.whileRunning = [&](pid_t tool) {
        // The batch's time is 1 s; its timer looks at least every quarter second.
        for (int wait = 0; wait < 40 && !doneWhileWaiting; ++wait) {
            usleep(100 * 1000);
            doneWhileWaiting = Listing(folder / "work" / "out") == std::set<std::string>{"a.bmp"};
        }
        kill(tool, SIGTERM);
        // The tool may be blocked opening the FIFO: give it a writer, then nothing.
        const int fifo = open(At("slow.bmp").c_str(), O_WRONLY | O_NONBLOCK);
        if (fifo >= 0) close(fifo);
    };
    const ToolRun run =
        Tool({"-j", "1", "-v", "-o", At("out"), At("a.bmp"), At("slow.bmp")}, options);
    EXPECT_TRUE(doneWhileWaiting) << "a.bmp was still waiting after 4 s";
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(Listing(folder / "work" / "out"), std::set<std::string>{"a.bmp"});
}

// On a nearly full file system a batch does what one file at a time would do: the
// group of waiting temporaries is put in place before it holds more than the space left,
// and a file that meets a full disk (two written at once) is tried again once the group
// is in place. Eight 3 MB pictures with room for one and a half more, on a tmpfs (root).
TEST_F(SafeOutput, ANearlyFullFileSystemTakesTheBatchOneFileAtATime) {
    const std::vector<std::uint8_t> original = Picture(24, 1000, 4);  // 3 MB
    WriteFileBytes(At("expected.bmp"), original);
    ASSERT_EQ(Export(At("expected.bmp"), At("expected.bmp")), 999);
    const std::vector<std::uint8_t> painted = ReadFileBytes(At("expected.bmp"));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const fs::path mountPoint = folder / "fs";
        if (!MountTmpfs(mountPoint, "size=32m"))
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        const std::unique_ptr<const fs::path, decltype([](const fs::path* at) {
                                  umount2(at->c_str(), MNT_DETACH);
                              })>
            unmount(&mountPoint);
        std::vector<std::string> arguments = {"-i", "-j", jobs};
        for (int i = 0; i < 8; ++i) {
            arguments.push_back((mountPoint / ("p" + std::to_string(i) + ".bmp")).string());
            WriteFileBytes(arguments.back(), original);
        }
        struct statvfs space {};
        ASSERT_EQ(statvfs(mountPoint.c_str(), &space), 0);
        const std::uint64_t free = std::uint64_t{space.f_bavail} * space.f_frsize;
        const std::uint64_t room = original.size() * 3 / 2;
        ASSERT_GT(free, room);
        WriteFileBytes((mountPoint / "filler").string(),
                       std::vector<std::uint8_t>(free - room, 0x11));

        const ToolRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(ReadFileBytes(arguments[static_cast<std::size_t>(3 + i)]) == painted) << i;
        EXPECT_EQ(Temporaries(mountPoint), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vantrel
