// Inside the tools every file name is UTF-8, on every system. Two borders on Windows need
// a conversion: the arguments arrive in UTF-16 (wmain, below), and std::filesystem reads
// a narrow string there in the ANSI code page, which cannot express most names.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel {

inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

// A tool's work, with main's arguments in UTF-8 on every system. Each tool defines it;
// the one entry point of every tool (tool_main.cpp) calls it: main, or on Windows wmain,
// whose UTF-16 arguments reach every file name where the narrow ones would have gone
// through the ANSI code page.
int ToolMain(int argc, char** argv);

}  // namespace vantrel
