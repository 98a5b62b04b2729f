// A power cut right after the tool or the export reported success must not cost a
// picture: afterwards each output holds the complete new picture. The cut is the file
// system's own shutdown without a log flush, on a loop-mounted XFS or ext4 image, after
// another process has fsynced an unrelated file on it. That fsync commits the log, and
// with it every rename made so far: an output whose data was never flushed then comes
// back renamed but empty. A cut in the middle of a batch leaves each picture as it was
// or complete, never empty or partial.
//
// The same cuts also come beneath the tests' pass-through FUSE file system over XFS: a
// file system that sends nothing to the disk beneath unless a client flushes each file,
// and on which one flush of the whole file system does nothing.
//
// Needs root, a loop device, mkfs.xfs, mkfs.ext4 and xfs_io (.ci/install-deps installs
// them), and for FUSE /dev/fuse and libfuse3; skipped where any of them is missing.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/build_dir.h"
#include "support/file_bytes.h"
#include "support/fuse_mount.h"
#include "support/loop_mount.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "vantrel_bmp_corners.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kLibraryPath = BuiltFile("VantrelBMPCorners.so");
const std::string kToolPath = BuiltFile("bmpcorners");
const std::string kGeneratorPath = BuiltFile("bmpgen");

// The whole file, read at once: the batch reads gigabytes, too slow through a stream
// iterator in a debug build. Empty when it cannot be read.
Bytes ReadWhole(const std::string& path) {
    Bytes bytes;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        if (file >= 0) close(file);
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    close(file);
    return bytes;
}

// What a file holds after the cut, against what it held before and what was written.
enum class Found { New, Old, Empty, Missing, Other };

Found Classify(const std::string& path, const Bytes& fresh, const std::optional<Bytes>& old) {
    std::error_code error;
    if (!fs::exists(path, error)) return Found::Missing;
    const Bytes now = ReadWhole(path);
    if (now == fresh) return Found::New;
    if (old && now == *old) return Found::Old;
    return now.empty() ? Found::Empty : Found::Other;
}

struct Tally {
    int counts[5] = {};
    void Add(Found found) { ++counts[static_cast<int>(found)]; }
    int operator[](Found found) const { return counts[static_cast<int>(found)]; }
    std::string Text() const {
        static const char* const kNames[] = {"new", "old", "empty", "missing",
                                             "other (partial or foreign)"};
        std::string text;
        for (int i = 0; i < 5; ++i)
            text += (i ? ", " : "") + std::to_string(counts[i]) + " " + kNames[i];
        return text;
    }
};

struct FileSystem {
    const char* name;
    const char* type;               // of the image
    std::vector<std::string> mkfs;  // the image's path is appended
    bool throughFuse = false;       // the jobs write through the FUSE server over it
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
    *out << fileSystem.name;
}

const FileSystem kFileSystems[] = {
    {"xfs", "xfs", {"mkfs.xfs", "-q", "-f"}},
    {"ext4", "ext4", {"mkfs.ext4", "-q", "-F"}},
    {"fuse_over_xfs", "xfs", {"mkfs.xfs", "-q", "-f"}, true},
};

class PowerCut : public ::testing::TestWithParam<FileSystem> {
  protected:
    void SetUp() override {
        if (FindProgram("xfs_io").empty())
            GTEST_SKIP() << "xfs_io is not installed (.ci/install-deps installs it)";
        const std::string why = image.Mount(GetParam().type, GetParam().mkfs);
        if (!why.empty()) {
            ASSERT_FALSE(image.MkfsFailed()) << why;
            GTEST_SKIP() << why;
        }
        mountPoint = image.Point();
        ASSERT_TRUE(image.IsMounted());
        if (GetParam().throughFuse) {
            fs::create_directory(image.Point() + "/beneath");
            fs::create_directory(temp.Path("fuse"));
            const std::string fuseWhy = fuse.Mount(image.Point() + "/beneath", temp.Path("fuse"));
            if (!fuseWhy.empty()) GTEST_SKIP() << fuseWhy;
            mountPoint = temp.Path("fuse");
        }

        library.reset(dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(library, nullptr) << dlerror();
        corners = reinterpret_cast<BMPCornersFunction>(dlsym(library.get(), "BMPCorners"));
        ASSERT_NE(corners, nullptr);
    }

    // A program with standard output and error together in out. The tool has a folder
    // of its own for them: a cut runs xfs_io while the tool runs.
    ToolRun Run(const std::vector<std::string>& command, const std::string& inputPath = "",
                const std::string& folderName = "programs") const {
        const std::string folder = temp.Path(folderName);
        fs::create_directories(folder);
        ToolOptions options;
        options.stdinFile = inputPath;
        options.err = StderrTo::Stdout;
        return RunTool(command.at(0), {command.begin() + 1, command.end()}, folder, options);
    }

    // Everything written so far reaches the disk: the state before the job.
    void SyncAll() const {
        const int folder = open(image.Point().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        EXPECT_EQ(syncfs(folder), 0);
        close(folder);
    }

    // Another process flushes a file of its own, and with it the file system's log.
    void FsyncUnrelatedFile(const std::string& name) const {
        const ToolRun run = Run(
            {"xfs_io", "-f", "-c", "pwrite -q 0 4096", "-c", "fsync", image.Point() + "/" + name});
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }

    // The power cut: the file system stops at once, neither its log nor its data flushed.
    void CutPower() const {
        ASSERT_TRUE(image.IsMounted())
            << "refusing to shut down a file system that is not the test's";
        const ToolRun run = Run({"xfs_io", "-x", "-c", "shutdown", image.Point()});
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }

    // Mounting again replays the log, as the next boot would; the FUSE server is mounted
    // again over it.
    void Remount() {
        if (GetParam().throughFuse) {
            const std::string unmounted = fuse.Unmount();
            ASSERT_TRUE(unmounted.empty()) << unmounted;
        }
        const std::string failure = image.Remount();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(image.IsMounted());
        if (GetParam().throughFuse) {
            const std::string mounted = fuse.Mount(image.Point() + "/beneath", mountPoint);
            ASSERT_TRUE(mounted.empty()) << mounted;
        }
    }

    // The tool as a user runs it; true when it exits 0.
    bool Tool(std::vector<std::string> arguments, const std::string& inputPath = "") const {
        arguments.insert(arguments.begin(), kToolPath);
        const ToolRun run = Run(arguments, inputPath, "tool");
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return run.exitCode == 0;
    }

    bool Export(const std::string& in, const std::string& out) const {
        return corners(fs::path(in).u16string().c_str(), fs::path(out).u16string().c_str()) ==
               BMPCORNERS_LOADED;
    }

    // A picture from the project's generator.
    Bytes Generate(int depth, int width, int height) const {
        const std::string path = temp.Path("generated.bmp");
        const ToolRun run = Run({kGeneratorPath, std::to_string(depth), std::to_string(width),
                                 std::to_string(height), path});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        Bytes bytes = ReadWhole(path);
        fs::remove(path);
        return bytes;
    }

    // The tool's output for each input, on an ordinary folder, with no crash involved.
    std::vector<Bytes> Painted(const std::vector<Bytes>& inputs) const {
        const std::string in = temp.Path("reference-in"), out = temp.Path("reference-out");
        fs::create_directories(in);
        fs::create_directories(out);
        std::vector<std::string> arguments{"-o", out};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            arguments.push_back(in + "/pic" + std::to_string(i) + ".bmp");
            WriteFileBytes(arguments.back(), inputs[i]);
        }
        std::vector<Bytes> painted;
        if (!Tool(arguments)) return painted;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            painted.push_back(ReadWhole(out + "/pic" + std::to_string(i) + ".bmp"));
            EXPECT_TRUE(painted.back() != inputs[i]) << "the job changed nothing";
        }
        fs::remove_all(in);
        fs::remove_all(out);
        return painted;
    }

    void Report(const std::string& what, const std::string& text) {
        RecordProperty(what, text);
        std::printf("%s, %s: %s\n", GetParam().name, what.c_str(), text.c_str());
        std::fflush(stdout);
    }

    TempDir temp;
    LoopMount image;
    FuseMount fuse;          // unmounted before the image, which it sits on
    std::string mountPoint;  // where the jobs write: the image's folder, or the FUSE view of it
    std::unique_ptr<void, decltype([](void* handle) { dlclose(handle); })> library;
    BMPCornersFunction corners = nullptr;
};

// One file a job must leave complete: where, what it held before the job (nothing for a
// new file) and what the job writes there.
struct Output {
    std::string path;
    std::optional<Bytes> old;
    Bytes fresh;
};

// A way of writing pictures into folder, on the image: prepare lays down the files the
// job starts from (inputs elsewhere stay on the ordinary folder) and names the outputs;
// run does the job after those files are on the disk, and says whether it succeeded.
struct Route {
    const char* what;
    std::function<std::vector<Output>(const std::string& folder)> prepare;
    std::function<bool(const std::string& folder)> run;
};

TEST_P(PowerCut, AfterSuccessEveryOutputHoldsTheNewPicture) {
    const std::vector<Bytes> inputs = {Generate(24, 700, 500), Generate(8, 900, 600),
                                       Generate(32, 400, 300), Generate(1, 1200, 900)};
    const std::vector<Bytes> painted = Painted(inputs);
    ASSERT_EQ(painted.size(), inputs.size());
    const std::size_t count = inputs.size();
    const auto name = [](const std::string& stem, std::size_t i) {
        return stem + std::to_string(i) + ".bmp";
    };
    // Inputs written into folder; the same files are the outputs when written in place.
    const auto inPlace = [&](const std::string& folder) {
        std::vector<Output> outputs;
        for (std::size_t i = 0; i < count; ++i) {
            WriteFileBytes(folder + "/" + name("in", i), inputs[i]);
            outputs.push_back({folder + "/" + name("in", i), inputs[i], painted[i]});
        }
        return outputs;
    };
    const auto inputList = [&](const std::string& folder) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i)
            paths.push_back(folder + "/" + name("in", i));
        return paths;
    };
    const std::string ordinaryInputs = temp.Path("inputs");
    fs::create_directory(ordinaryInputs);
    for (std::size_t i = 0; i < count; ++i)
        WriteFileBytes(ordinaryInputs + "/" + name("in", i), inputs[i]);

    const Route routes[] = {
        {"-i on four pictures", inPlace,
         [&](const std::string& folder) {
             std::vector<std::string> arguments = inputList(folder);
             arguments.insert(arguments.begin(), "-i");
             return Tool(arguments);
         }},
        {"IN OUT over an existing OUT",
         [&](const std::string& folder) {
             std::vector<Output> outputs = inPlace(folder);
             for (std::size_t i = 0; i < count; ++i) {
                 // The old output is another picture, so it cannot pass for the new one.
                 const Bytes& old = inputs[(i + 1) % count];
                 WriteFileBytes(folder + "/" + name("out", i), old);
                 outputs[i] = {folder + "/" + name("out", i), old, painted[i]};
             }
             return outputs;
         },
         [&](const std::string& folder) {
             bool done = true;
             for (std::size_t i = 0; i < count; ++i)
                 done = Tool({folder + "/" + name("in", i), folder + "/" + name("out", i)}) && done;
             return done;
         }},
        {"-o DIR into a new folder",
         [&](const std::string& folder) {
             std::vector<Output> outputs = inPlace(folder);
             for (std::size_t i = 0; i < count; ++i)
                 outputs[i] = {folder + "/new/" + name("in", i), std::nullopt, painted[i]};
             return outputs;
         },
         [&](const std::string& folder) {
             fs::create_directory(folder + "/new");
             std::vector<std::string> arguments = inputList(folder);
             arguments.insert(arguments.begin(), {"-o", folder + "/new"});
             return Tool(arguments);
         }},
        {"- OUT from standard input to new files",
         [&](const std::string& folder) {
             std::vector<Output> outputs;
             for (std::size_t i = 0; i < count; ++i)
                 outputs.push_back({folder + "/" + name("out", i), std::nullopt, painted[i]});
             return outputs;
         },
         [&](const std::string& folder) {
             bool done = true;
             for (std::size_t i = 0; i < count; ++i)
                 done = Tool({"-", folder + "/" + name("out", i)},
                             ordinaryInputs + "/" + name("in", i)) &&
                        done;
             return done;
         }},
        {"the export with IN = OUT", inPlace,
         [&](const std::string& folder) {
             bool done = true;
             for (const std::string& path : inputList(folder))
                 done = Export(path, path) && done;
             return done;
         }},
    };

    int routeNumber = 0;
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        const std::string folder = mountPoint + "/route" + std::to_string(++routeNumber);
        fs::create_directory(folder);
        const std::vector<Output> outputs = route.prepare(folder);
        ASSERT_NO_FATAL_FAILURE(SyncAll());
        ASSERT_TRUE(route.run(folder)) << "the job itself failed";
        ASSERT_NO_FATAL_FAILURE(FsyncUnrelatedFile("unrelated" + std::to_string(routeNumber)));
        ASSERT_NO_FATAL_FAILURE(CutPower());
        ASSERT_NO_FATAL_FAILURE(Remount());

        Tally tally;
        for (const Output& output : outputs)
            tally.Add(Classify(output.path, output.fresh, output.old));
        Report(route.what, tally.Text());
        EXPECT_EQ(tally[Found::New], static_cast<int>(outputs.size())) << tally.Text();
    }
}

// Cut while `bmpcorners -i` works through 40 pictures of 3 MB each: at a fixed delay and
// at a quarter, half and three quarters of the time an uncut run takes on this image.
// Temporaries may remain (the cut can come between their creation and their rename).
TEST_P(PowerCut, ACutInTheMiddleOfABatchLeavesEachPictureOldOrNew) {
    constexpr std::size_t kPictures = 40;
    const Bytes base = Generate(24, 1000, 1000);
    ASSERT_EQ(base.size(), 54u + 3000u * 1000u);
    std::vector<Bytes> inputs(kPictures, base);
    for (std::size_t i = 0; i < kPictures; ++i) {
        // A mark of its own in the middle row, away from the corners: no two pictures
        // are alike, so a picture swapped for another shows.
        for (std::size_t b = 0; b < 64; ++b)
            inputs[i][54 + 500 * 3000 + 1200 + b] = static_cast<std::uint8_t>(i * 5 + b);
    }
    const std::vector<Bytes> painted = Painted(inputs);
    ASSERT_EQ(painted.size(), kPictures);

    const std::string folder = mountPoint + "/batch";
    fs::create_directory(folder);
    std::vector<std::string> arguments{kToolPath, "-i"};
    for (std::size_t i = 0; i < kPictures; ++i)
        arguments.push_back(folder + "/pic" + std::to_string(i) + ".bmp");
    // Old pictures back in place, on the disk, and the temporaries of a cut removed
    // (counted, since they cost space but no picture).
    int temporaries = 0;
    const auto restore = [&]() {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".pic")) {
                ++temporaries;
                fs::remove(entry.path());
            }
        }
        for (std::size_t i = 0; i < kPictures; ++i)
            WriteFileBytes(arguments[i + 2], inputs[i]);
        SyncAll();
    };

    ASSERT_NO_FATAL_FAILURE(restore());
    const auto started = std::chrono::steady_clock::now();
    const ToolRun uncut = Run(arguments, "", "tool");
    const std::chrono::duration<double> whole = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(uncut.exitCode, 0) << uncut.out;
    for (std::size_t i = 0; i < kPictures; ++i)
        ASSERT_TRUE(ReadWhole(arguments[i + 2]) == painted[i]) << arguments[i + 2];
    Report("uncut batch", std::to_string(whole.count()) + " s");

    // Some cuts come right after another process flushed the log, which commits every
    // rename made so far; the others find the log as the tool and the system left it.
    struct Cut {
        std::chrono::duration<double> delay;
        bool unrelatedFsync;
    };
    const Cut cuts[] = {{std::chrono::duration<double>(0.2), false},
                        {std::chrono::duration<double>(0.2), true},
                        {whole / 4, true},
                        {whole / 2, false},
                        {whole * 3 / 4, true}};
    for (const Cut& cut : cuts) {
        const std::string what = "cut after " + std::to_string(cut.delay.count()) + " s" +
                                 (cut.unrelatedFsync ? " and an unrelated fsync" : "");
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(restore());
        ToolOptions cutWhileRunning;
        cutWhileRunning.err = StderrTo::Stdout;
        std::chrono::duration<double> cutAt{};
        const auto toolStarted = std::chrono::steady_clock::now();
        cutWhileRunning.whileRunning = [&](pid_t tool) {
            std::this_thread::sleep_for(cut.delay);
            if (cut.unrelatedFsync) FsyncUnrelatedFile("unrelated");
            // The fsync waits for the log, which may take a while when the tool flushes too.
            cutAt = std::chrono::steady_clock::now() - toolStarted;
            CutPower();
            kill(tool, SIGKILL);
        };
        RunTool(kToolPath, {arguments.begin() + 1, arguments.end()}, temp.Path("tool"),
                cutWhileRunning);
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(Remount());

        Tally tally;
        for (std::size_t i = 0; i < kPictures; ++i)
            tally.Add(Classify(arguments[i + 2], painted[i], inputs[i]));
        Report(what, "cut at " + std::to_string(cutAt.count()) + " s: " + tally.Text());
        EXPECT_EQ(tally[Found::New] + tally[Found::Old], static_cast<int>(kPictures))
            << tally.Text();
    }
    ASSERT_NO_FATAL_FAILURE(restore());
    Report("temporaries left by the cuts", std::to_string(temporaries));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut, ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<FileSystem>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vantrel
