// The tests' pass-through FUSE file system (tests/fuse_passthrough/) mounted over a
// folder: every file call through the server, which makes the same call on the folder
// beneath. Unmounted, and its server ended, when it goes. Needs root, /dev/fuse and the
// server, which is built where libfuse3 is installed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel {

class FuseMount {
  public:
    FuseMount() = default;
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Mounts the server's view of folder on point (an empty folder). Empty when mounted;
    // otherwise why not, for the test to skip with.
    // options go to the server before the folder (--fail-folder-flush, say).
    std::string Mount(const std::string& folder, const std::string& point,
                      const std::vector<std::string>& options = {});
    // Unmounts and waits for the server to end. Empty, or what failed.
    std::string Unmount();

    // The server's path in the build; empty where it was not built.
    static std::string Server();

  private:
    std::string point_;
    pid_t server_ = -1;
};

}  // namespace vantrel
