// Faults that only a file system of the tests' own can make on demand, through the FUSE
// server (root, /dev/fuse and libfuse3; skipped where any is missing):
// - a folder whose flush fails after the new files were renamed into it: the outputs are
//   in place, but their names may not survive a power cut. The tool says exactly that,
//   for each such output, and exits 3; it never claims the old files are as they were.
// - an input that shrinks while its rows are copied: the input's fault (exit 1), not
//   the output's, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/build_dir.h"
#include "support/file_bytes.h"
#include "support/fuse_mount.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const std::string kToolPath = BuiltFile("bmpcorners");
const std::string kGeneratorPath = BuiltFile("bmpgen");

TEST(FolderFlush, AFailedFolderFlushAfterTheRenamesIsReportedAsSuch) {
    TempDir temp;
    const std::string beneath = temp.Path("beneath"), point = temp.Path("fuse");
    fs::create_directories(beneath);
    fs::create_directories(point);
    FuseMount fuse;
    const std::string why = fuse.Mount(beneath, point, {"--fail-folder-flush"});
    if (!why.empty()) GTEST_SKIP() << why;

    // The inputs are made beneath the server, whose folder flushes would fail them too.
    for (const char* name : {"a.bmp", "b.bmp"}) {
        const ToolRun made =
            RunTool(kGeneratorPath, {"24", "40", "30", beneath + "/" + name}, temp.Root());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> outputs;  // output, its input
    };
    const Case cases[] = {
        {"IN OUT",
         {point + "/a.bmp", point + "/out.bmp"},
         {{point + "/out.bmp", point + "/a.bmp"}}},
        {"-o DIR, a batch",
         {"-o", point + "/dir", point + "/a.bmp", point + "/b.bmp"},
         {{point + "/dir/a.bmp", point + "/a.bmp"}, {point + "/dir/b.bmp", point + "/b.bmp"}}},
    };
    fs::create_directories(beneath + "/dir");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), {"-j", "1"});
        const ToolRun run = RunTool(kToolPath, arguments, temp.Root());
        EXPECT_EQ(run.exitCode, 3);
        std::string expected;
        for (const auto& [output, input] : c.outputs) {
            expected += "bmpcorners: " + output +
                        " was written, but its folder could not be flushed: input/output error\n";
            // In place: the painted picture, not the input.
            const std::vector<std::uint8_t> now = ReadFileBytes(output);
            EXPECT_EQ(now.size(), ReadFileBytes(input).size()) << output;
            EXPECT_NE(now, ReadFileBytes(input));
        }
        EXPECT_EQ(run.err, expected);
    }
}

TEST(InputShrinks, AnInputThatShrinksWhileItIsCopiedIsAnInputError) {
    TempDir temp;
    const std::string beneath = temp.Path("beneath"), point = temp.Path("fuse");
    fs::create_directories(beneath);
    fs::create_directories(point);
    // A picture whose rows are mostly copied (24 bits, rows of 3000 bytes, no padding).
    const ToolRun made =
        RunTool(kGeneratorPath, {"24", "1000", "200", beneath + "/in.bmp"}, temp.Root());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    FuseMount fuse;
    const std::string why = fuse.Mount(beneath, point, {"--shrink-on-read"});
    if (!why.empty()) GTEST_SKIP() << why;

    const ToolRun run = RunTool(kToolPath, {point + "/in.bmp", point + "/out.bmp"}, temp.Root());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "bmpcorners: cannot load " + point + "/in.bmp: the file changed while it was read\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(point))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"in.bmp"});
}

}  // namespace
}  // namespace vantrel
