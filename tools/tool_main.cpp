#include "utf8_names.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "files/windows_api.h"

// cmd leaves * and ? in arguments to each program, so that `bmpcorners -o out scans\*.bmp`
// works only when the C runtime expands them, as it does with this set. A pattern that
// matches nothing stays as it is, and the tool then reports that no file matches it.
extern "C" {
int _dowildcard = -1;
}

namespace {

// The UTF-8 form of one argument. An argument that is no valid UTF-16 (a lone surrogate)
// gets U+FFFD in its place.
std::string Utf8FromWide(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.pop_back();  // the terminating null, which the count included
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(Utf8FromWide(argv[i]));
    std::vector<char*> utf8Argv;
    for (std::string& argument : arguments)
        utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);
    return vantrel::ToolMain(argc, utf8Argv.data());
}
#else
int main(int argc, char** argv) {
    return vantrel::ToolMain(argc, argv);
}
#endif
