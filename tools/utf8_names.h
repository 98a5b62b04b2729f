// Inside the tools every file name is UTF-8, on every system. Two borders on Windows need
// a conversion: the arguments arrive in UTF-16 (wmain), and std::filesystem reads a
// narrow string there in the ANSI code page, which cannot express most names.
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

#ifdef _WIN32
// Runs a main function of the usual form on the UTF-8 form of wmain's arguments. An
// argument that is no valid UTF-16 (a lone surrogate) gets U+FFFD in its place.
int RunWithUtf8Arguments(int argc, wchar_t** argv, int (*run)(int argc, char** argv));
#endif

}  // namespace vantrel
