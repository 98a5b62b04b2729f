#include "support/loop_mount.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantrel {

namespace {

// mkfs.xfs makes nothing under 300 MB; the image file is sparse.
constexpr std::uintmax_t kImageSize = 320u << 20;

// A word for a shell command line: every byte kept as it is.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs command (mkfs and losetup live in sbin, which is not on every root's PATH) with
// its output into log; true when it exits 0. output gets what it printed.
bool Run(const std::vector<std::string>& command, const std::string& log, std::string& output) {
    std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\"";
    for (const std::string& word : command)
        line += " " + Quoted(word);
    line += " >" + Quoted(log) + " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    std::ifstream in(log, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return status == 0;
}

}  // namespace

std::string LoopMount::Mount(const std::string& type, const std::vector<std::string>& mkfs) {
    if (geteuid() != 0) return "mounting a file system image needs root";
    const std::string log = temp_.Path("mount.log");
    const std::string image = temp_.Path("disk.img");
    std::ofstream(image).close();
    std::filesystem::resize_file(image, kImageSize);
    std::string output;
    std::vector<std::string> make = mkfs;
    make.push_back(image);
    if (!Run(make, log, output)) return "cannot make " + type + ": " + output;
    if (!Run({"losetup", "--find", "--show", image}, log, output))
        return "no loop device: " + output;
    device_ = output;
    point_ = temp_.Path("mnt");
    std::filesystem::create_directory(point_);
    if (!Run({"mount", "-t", type, device_, point_}, log, output))
        return "cannot mount " + type + ": " + output;
    mounted_ = true;
    return "";
}

LoopMount::~LoopMount() {
    const std::string log = temp_.Path("unmount.log");
    std::string output;
    if (mounted_ && !Run({"umount", point_}, log, output))
        Run({"umount", "--lazy", point_}, log, output);
    if (!device_.empty()) Run({"losetup", "--detach", device_}, log, output);
}

}  // namespace vantrel
