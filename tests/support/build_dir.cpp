#include "build_dir.h"

#include <filesystem>

namespace vantrel {

std::string BuiltFile(const std::string& name) {
    // Under qemu-user too, this names the program run, not the emulator.
    static const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (folder / name).string();
}

}  // namespace vantrel
