// A file system of a test's own: an image file made by mkfs, attached to a loop device
// and mounted in a temporary folder; unmounted and detached again when it goes, also
// after a failure. Mounting needs root, a loop device and the mkfs program.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel {

class LoopMount {
  public:
    LoopMount() = default;
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    // Makes and mounts a file system of type with mkfs (its options, the image's path
    // appended). Empty when mounted; otherwise why not, for the test to skip with.
    std::string Mount(const std::string& type, const std::vector<std::string>& mkfs);
    // After Mount failed: whether mkfs itself did, on a machine that has everything a
    // mount needs (root and the programs), rather than the machine lacking something.
    bool MkfsFailed() const { return mkfsFailed_; }
    // Unmounts and mounts the device again, which replays the file system's log as the
    // next boot would. Empty when mounted again; otherwise what failed.
    std::string Remount();
    // Whether the folder is this image's own device, mounted: asked of the system, not
    // remembered, so that nothing meant for the image (a shutdown, say) reaches another
    // file system.
    bool IsMounted() const;

    // The mounted folder.
    const std::string& Point() const { return point_; }
    // The loop device the image is attached to.
    const std::string& Device() const { return device_; }

  private:
    TempDir temp_;
    std::string type_;
    std::string device_;
    std::string point_;
    bool mounted_ = false;
    bool mkfsFailed_ = false;
};

}  // namespace vantrel
