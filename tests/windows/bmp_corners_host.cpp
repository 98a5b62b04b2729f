// A host application in miniature: loads VantrelBMPCorners.dll by name, finds
// BMPCorners by its plain name and calls it, then checks what came out. Run under Wine
// by ctest for the 64-bit and the 32-bit DLL, in a folder that holds input pictures and
// the Linux build's output for each.
//
// usage: bmp_corners_host INPUT REFERENCE [INPUT REFERENCE ...]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The export's own convention, spelt out: on 32-bit x86 __stdcall means the function
// removes its 8 bytes of arguments itself; on x64 there is one convention and this is a
// no-op.
using BMPCornersFunction = std::int32_t(__stdcall*)(const wchar_t*, const wchar_t*);

constexpr std::int32_t kLoaded = 999;
constexpr std::int32_t kNotLoaded = 1;

int passed = 0;
int failed = 0;

void Expect(bool condition, const std::string& what) {
    if (condition) {
        ++passed;
        std::printf("ok    %s\n", what.c_str());
    } else {
        ++failed;
        std::printf("FAIL  %s\n", what.c_str());
    }
}

std::wstring Widen(const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Whole file by its wide name; empty when it cannot be read.
std::vector<char> ReadAll(const std::wstring& path) {
    std::vector<char> bytes;
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

bool WriteAll(const std::wstring& path, const std::vector<char>& bytes) {
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every entry of a folder, hidden ones included, sorted.
std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry = {};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &entry) != 0);
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// 999 and the Linux build's bytes, for one input under the given file names.
void CheckPicture(BMPCornersFunction corners, const std::wstring& input, const std::wstring& output,
                  const std::wstring& reference) {
    const std::string label = Narrow(input) + " -> " + Narrow(output);
    Expect(corners(input.c_str(), output.c_str()) == kLoaded, label + ": result 999");
    const std::vector<char> expected = ReadAll(reference);
    Expect(!expected.empty() && ReadAll(output) == expected,
           label + ": bytes identical to the Linux build's");
}

// What the output path holds before the call.
enum class Before { Nothing, LargerFile, TheInput };

struct OutputCase {
    const wchar_t* prefix;  // of the output's file name
    Before before;
};

// A new file; a file twice the output's size, of which no byte may survive; the input
// itself, which the painted picture replaces.
constexpr OutputCase kOutputCases[] = {
    {L"out ", Before::Nothing},
    {L"over ", Before::LargerFile},
    {L"same ", Before::TheInput},
};

void CheckPictureOutputs(BMPCornersFunction corners, const std::wstring& input,
                         const std::wstring& reference) {
    for (const OutputCase& c : kOutputCases) {
        const std::wstring output = c.prefix + input;
        DeleteFileW(output.c_str());
        std::wstring source = input;
        switch (c.before) {
            case Before::Nothing:
                break;
            case Before::LargerFile:
                Expect(WriteAll(output, std::vector<char>(2 * ReadAll(reference).size(), 'Z')),
                       "a larger file at " + Narrow(output));
                break;
            case Before::TheInput:
                Expect(CopyFileW(input.c_str(), output.c_str(), FALSE) != 0,
                       "copy to " + Narrow(output));
                source = output;
                break;
        }
        CheckPicture(corners, source, output, reference);
    }
}

// Writes that cannot succeed. The input was painted, so the result is 999; what the
// output names stays as it was, and nothing is left beside it (no temporary file).
void CheckFailedWrites(BMPCornersFunction corners, const std::wstring& input) {
    const std::wstring parent = L"failed writes";
    Expect(CreateDirectoryW(parent.c_str(), nullptr) != 0, "a folder for the failed writes");

    // A folder named like a picture, holding one file.
    const std::wstring folder = parent + L"\\folder.bmp";
    const std::wstring kept = folder + L"\\kept.txt";
    const std::vector<char> keptBytes = {'k', 'e', 'p', 't'};
    Expect(CreateDirectoryW(folder.c_str(), nullptr) != 0 && WriteAll(kept, keptBytes),
           "a folder named folder.bmp holding one file");
    std::vector<std::wstring> before = Listing(parent);
    Expect(corners(input.c_str(), folder.c_str()) == kLoaded, "output names a folder: result 999");
    Expect(IsFolder(folder), "output names a folder: still a folder");
    Expect(Listing(folder) == std::vector<std::wstring>{L"kept.txt"} && ReadAll(kept) == keptBytes,
           "output names a folder: its contents untouched");
    Expect(Listing(parent) == before, "output names a folder: no new entries beside it");

    // A file that another program holds open without sharing it for deletion: the new
    // picture is written beside it, and the rename over it fails.
    const std::wstring held = parent + L"\\held open.bmp";
    const std::vector<char> oldBytes = {'o', 'l', 'd'};
    Expect(WriteAll(held, oldBytes), "a file to hold open");
    const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Expect(holder != INVALID_HANDLE_VALUE, "the file held open");
    before = Listing(parent);
    Expect(corners(input.c_str(), held.c_str()) == kLoaded, "output held open: result 999");
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    Expect(ReadAll(held) == oldBytes, "output held open: its bytes untouched");
    Expect(Listing(parent) == before, "output held open: no new entries beside it");
}

// Names that no single ANSI code page can spell: Latin, Greek, CJK and a character
// outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
void CheckUnicodeNames(BMPCornersFunction corners, const std::wstring& input,
                       const std::wstring& reference) {
    const std::wstring source =
        L"Eingabe \u00c4\u00f6\u00df \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 "
        L"\u65e5\u672c\u8a9e \U0001F600.bmp";
    const std::wstring target = L"Ausgabe \u00f1 \u4e2d\u6587 \U0001F3A8.bmp";
    Expect(CopyFileW(input.c_str(), source.c_str(), FALSE) != 0, "copy to a Unicode name");
    DeleteFileW(target.c_str());
    CheckPicture(corners, source, target, reference);
    DeleteFileW(source.c_str());
}

void CheckRefusals(BMPCornersFunction corners, const std::wstring& input) {
    const std::wstring never = L"never written.bmp";
    DeleteFileW(never.c_str());
    Expect(corners(L"no such file.bmp", never.c_str()) == kNotLoaded, "missing input: result 1");
    Expect(!Exists(never), "missing input: no output file");
    Expect(corners(nullptr, never.c_str()) == kNotLoaded, "null input path: result 1");
    Expect(corners(input.c_str(), nullptr) == kLoaded, "null output path: result 999");
    Expect(corners(input.c_str(), L"no such folder\\out.bmp") == kLoaded,
           "output folder missing: result 999");
}

#if defined(__i386__)
// Calls FUNCTION(INPUT, OUTPUT) as a __stdcall caller does, pushing the two arguments,
// and stores in *LEFTOVER how many bytes the callee left on the stack: 0 when it removed
// its arguments as __stdcall requires, 8 when it returned like a __cdecl function. The
// stack pointer is put back from ESI (which every callee preserves) before returning, so
// a wrong convention is measured, not crashed on. An ordinary call cannot be checked so:
// the compiler keeps its own account of the stack pointer, and a callee that breaks it
// shows at best as a crash somewhere later.
[[gnu::naked]] std::int32_t CallMeasuringStack(BMPCornersFunction /*function*/,
                                               const wchar_t* /*input*/, const wchar_t* /*output*/,
                                               std::int32_t* /*leftover*/) {
    asm(R"(
        pushl %ebp
        movl  %esp, %ebp
        pushl %esi
        movl  %esp, %esi
        pushl 16(%ebp)
        pushl 12(%ebp)
        call  *8(%ebp)
        movl  %esi, %ecx
        subl  %esp, %ecx
        movl  20(%ebp), %edx
        movl  %ecx, (%edx)
        movl  %esi, %esp
        popl  %esi
        popl  %ebp
        ret
    )");
}

// A function of the wrong convention, to show that the measurement sees the difference.
std::int32_t __cdecl CdeclStandIn(const wchar_t*, const wchar_t*) {
    return kLoaded;
}

struct StackCase {
    const char* what;
    bool standIn;  // call CdeclStandIn instead of the export
    bool inputExists;
    std::int32_t result;
    std::int32_t leftover;
};

// The export on both of its return paths, then the check itself on a mis-declared
// function.
constexpr StackCase kStackCases[] = {
    {"painted picture", false, true, kLoaded, 0},
    {"refused input", false, false, kNotLoaded, 0},
    {"a __cdecl function called as __stdcall", true, true, kLoaded, 8},
};

void CheckStackAfterCalls(BMPCornersFunction corners, const std::wstring& input) {
    const auto standIn =
        reinterpret_cast<BMPCornersFunction>(reinterpret_cast<void (*)()>(&CdeclStandIn));
    for (const StackCase& c : kStackCases) {
        std::int32_t leftover = -1;
        const std::int32_t result = CallMeasuringStack(
            c.standIn ? standIn : corners, c.inputExists ? input.c_str() : L"no such file.bmp",
            L"stack check.bmp", &leftover);
        Expect(result == c.result && leftover == c.leftover,
               std::string("stack after a call, ") + c.what + ": result " + std::to_string(result) +
                   ", " + std::to_string(leftover) + " bytes of arguments left (expected " +
                   std::to_string(c.leftover) + ")");
    }
}
#endif

void CheckStringTable(HMODULE module) {
    wchar_t text[128] = {};
    const int length = LoadStringW(module, 101, text, 128);
    Expect(length > 0 && std::wstring(text) == L"Windows sockets initialization failed.",
           "string 101 through LoadStringW");
}

// The embedded type library as the system's own reader sees it.
void CheckTypeLibrary(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    ITypeLib* library = nullptr;
    const HRESULT loaded = LoadTypeLibEx(path, REGKIND_NONE, &library);
    Expect(SUCCEEDED(loaded) && library != nullptr, "LoadTypeLibEx reads the type library");
    if (library == nullptr) return;

    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        Expect(attributes->lcid == 0x0409, "type library locale 0x0409");
        Expect(attributes->syskind == SYS_WIN32, "type library system kind 32-bit Windows");
        Expect(attributes->wMajorVerNum == 1 && attributes->wMinorVerNum == 0,
               "type library version 1.0");
        library->ReleaseTLibAttr(attributes);
    } else {
        Expect(false, "type library attributes");
    }
    BSTR name = nullptr;
    BSTR doc = nullptr;
    BSTR helpFile = nullptr;
    DWORD helpContext = 0;
    if (SUCCEEDED(library->GetDocumentation(-1, &name, &doc, &helpContext, &helpFile))) {
        Expect(name != nullptr && std::wstring(name) == L"VantrelBMPCorners", "type library name");
        Expect(doc == nullptr && helpFile == nullptr, "type library without help string or file");
    } else {
        Expect(false, "type library documentation");
    }
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(helpFile);
    Expect(library->GetTypeInfoCount() == 0, "type library without type descriptions");
    library->Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: %s INPUT REFERENCE [INPUT REFERENCE ...]\n", argv[0]);
        return 2;
    }
    // By file name only, as a host does: the loader finds it beside this program.
    HMODULE module = LoadLibraryW(L"VantrelBMPCorners.dll");
    Expect(module != nullptr, "LoadLibraryW(\"VantrelBMPCorners.dll\")");
    if (module == nullptr) return 1;
    // Through void (*)(), the one function pointer type that converts to any other
    // without a warning.
    const auto corners = reinterpret_cast<BMPCornersFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "BMPCorners")));
    Expect(corners != nullptr, "GetProcAddress(\"BMPCorners\")");

    if (corners != nullptr) {
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::wstring input = Widen(argv[i]);
            CheckPictureOutputs(corners, input, Widen(argv[i + 1]));
        }
        CheckUnicodeNames(corners, Widen(argv[1]), Widen(argv[2]));
        CheckRefusals(corners, Widen(argv[1]));
        CheckFailedWrites(corners, Widen(argv[1]));
#if defined(__i386__)
        // x64 has one calling convention, in which the caller owns the argument space.
        CheckStackAfterCalls(corners, Widen(argv[1]));
#endif
    }
    CheckStringTable(module);
    CheckTypeLibrary(module);
    Expect(FreeLibrary(module) != 0, "FreeLibrary");

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
