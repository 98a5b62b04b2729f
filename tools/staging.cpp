/*
 * Stages standard input in a file and copies a finished file back to standard output. Files go in
 * a per-run folder made lazily by StagingFolder and removed with all it holds when the folder
 * object is destroyed.
 */
#include "staging.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "console.h"

namespace vantrel {

namespace {

// Lets FilePtr close on every early return; fclose's result is dropped, which is why both copies
// flush or check errors before leaving.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// 65,536 bytes per read and write.
constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

}  // namespace

StagingFolder::~StagingFolder() {
    // An empty root_ means Path never made the folder, so there is nothing to remove.
    if (root_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(root_, ignored);
}

std::string StagingFolder::Path(const char* name) {
    if (root_.empty()) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string pattern = (base / "bmpcorners-XXXXXX").string();
        // mkdtemp rewrites the X's in pattern in place and creates the folder readable only by its
        // owner. On failure root_ stays empty, so the next call tries again.
        if (mkdtemp(pattern.data()) == nullptr) return {};
        root_ = pattern;
    }
    return root_ + "/" + name;
}

int CopyStandardInput(const std::string& path) {
    // Cleared so that a failure which sets no errno can fall back to EIO.
    errno = 0;
    const FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return errno;
    std::vector<char> block(kCopyBlock);
    std::size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), stdin)) > 0) {
        if (std::fwrite(block.data(), 1, count, file.get()) != count) return errno;
    }
    // A zero-byte fread means either end of input or an error; ferror tells them apart.
    if (std::ferror(stdin)) return errno != 0 ? errno : EIO;
    // Flushing here surfaces a buffered write failure before 0 is returned.
    if (std::fflush(file.get()) != 0) return errno;
    return 0;
}

bool CopyToStandardOutput(const std::string& path, Console& console) {
    errno = 0;
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        console.FailOut(errno);
        return false;
    }
    std::vector<char> block(kCopyBlock);
    std::size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        // WriteOut records and reports its own failure, so nothing more is done here.
        if (!console.WriteOut(block.data(), count)) return false;
    }
    if (std::ferror(file.get())) {
        console.FailOut(errno != 0 ? errno : EIO);
        return false;
    }
    return console.FlushOut();
}

}  // namespace vantrel
