/*
 * Builds a file system for a test: a sparse image in a temporary folder, formatted by the caller's
 * mkfs command, attached with losetup and mounted. Every external program goes through Run, so
 * failures come back as text and never as exceptions. device_, type_ and point_ are set as each
 * step succeeds, and Remount and the destructor rely on them. mounted_ decides whether the
 * destructor unmounts, device_ whether it detaches, in that order.
 */
#include "support/loop_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>

#include "support/tool_runner.h"

namespace vantrel {

namespace {

// mkfs.xfs makes nothing under 300 MB; the image file is sparse.
constexpr std::uintmax_t kImageSize = 320u << 20;

struct AdminRun {
    bool succeeded = false;
    std::string output;  // standard output and error together, trailing newlines removed
};

// Runs command (its program found on PATH, /usr/sbin or /sbin) in folder; never throws,
// since the unmount runs in a destructor.
AdminRun Run(const std::vector<std::string>& command, const std::string& folder) {
    ToolOptions options;
    // Standard error is merged into the output, so a failure message carries the program's own
    // complaint.
    options.err = StderrTo::Stdout;
    AdminRun result;
    try {
        const ToolRun run =
            RunTool(command.at(0), {command.begin() + 1, command.end()}, folder, options);
        result.succeeded = run.exitCode == 0;
        result.output = run.out;
    } catch (const std::exception& error) {
        result.output = error.what();
    }
    // Trailing newlines are stripped, so the output of losetup --show can serve directly as the
    // device path.
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result;
}

}  // namespace

std::string LoopMount::Mount(const std::string& type, const std::vector<std::string>& mkfs) {
    if (geteuid() != 0) return "mounting a file system image needs root";
    // All four programs are checked before anything is created, so a missing one is reported
    // without leaving an image behind.
    for (const std::string& program :
         {mkfs.at(0), std::string("losetup"), std::string("mount"), std::string("umount")}) {
        if (FindProgram(program).empty())
            return program + " is not installed (.ci/install-deps installs it)";
    }
    const std::string image = temp_.Path("disk.img");
    std::ofstream(image).close();
    // Creating an empty file and then resizing it to 320 << 20 = 335544320 bytes leaves it sparse.
    std::filesystem::resize_file(image, kImageSize);
    std::vector<std::string> make = mkfs;
    make.push_back(image);
    const AdminRun made = Run(make, temp_.Root());
    if (!made.succeeded) {
        // This is set only here, after the root and program checks have passed.
        mkfsFailed_ = true;
        return "cannot make " + type + ": " + made.output;
    }
    const AdminRun attached = Run({"losetup", "--find", "--show", image}, temp_.Root());
    if (!attached.succeeded) return "no loop device: " + attached.output;
    // device_ is set before mounting, so the destructor detaches the loop device even if the mount
    // fails.
    device_ = attached.output;
    type_ = type;
    point_ = temp_.Path("mnt");
    std::filesystem::create_directory(point_);
    const AdminRun mounted = Run({"mount", "-t", type, device_, point_}, temp_.Root());
    if (!mounted.succeeded) return "cannot mount " + type + ": " + mounted.output;
    mounted_ = true;
    return "";
}

std::string LoopMount::Remount() {
    const AdminRun off = Run({"umount", point_}, temp_.Root());
    if (!off.succeeded) return "cannot unmount: " + off.output;
    // mounted_ is cleared here so that, if mounting again fails, the destructor does not unmount a
    // second time.
    mounted_ = false;
    const AdminRun on = Run({"mount", "-t", type_, device_, point_}, temp_.Root());
    if (!on.succeeded) return "cannot mount " + type_ + " again: " + on.output;
    mounted_ = true;
    return "";
}

bool LoopMount::IsMounted() const {
    struct stat point {
    }, disk{};
    // The point is this image's mount only if its st_dev equals the loop device's st_rdev.
    return !device_.empty() && stat(point_.c_str(), &point) == 0 &&
           stat(device_.c_str(), &disk) == 0 && S_ISBLK(disk.st_mode) &&
           point.st_dev == disk.st_rdev;
}

LoopMount::~LoopMount() {
    if (mounted_ && !Run({"umount", point_}, temp_.Root()).succeeded)
        Run({"umount", "--lazy", point_}, temp_.Root());
    if (!device_.empty()) Run({"losetup", "--detach", device_}, temp_.Root());
}

}  // namespace vantrel
