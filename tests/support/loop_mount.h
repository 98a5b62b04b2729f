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
    // The mounted folder.
    const std::string& Point() const { return point_; }

  private:
    TempDir temp_;
    std::string device_;
    std::string point_;
    bool mounted_ = false;
};

}  // namespace vantrel
