/*
 * Gives the fuzz targets their shared footing: a scratch folder made on the first ScratchPath call
 * and kept until exit, files of input bytes written into it, and a pre-check that skips inputs
 * whose header asks for a costly picture. Fail ends the process with a message naming the target,
 * and every helper here uses it on error. Utf8ToUtf16 converts only well-formed UTF-8 and gives
 * nullopt for anything else.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bmp/layout.h"
#include "files/file_stream.h"
#include "support/temp_dir.h"
#include "vantrel/bitmap_image.h"

namespace vantrel::fuzz {

namespace {

// A folder of its own per process: fuzzers started side by side (or with -jobs) must
// not overwrite each other's inputs.
TempDir MakeFolder() {
    // Any exception from creating the folder ends the process through Fail, so later calls can
    // rely on a usable folder.
    try {
        return TempDir();
    } catch (const std::exception&) {
        Fail("scratch", "cannot create a scratch folder under the temporary folder");
    }
}

// Removed at exit, after the last run.
const TempDir& Folder() {
    // Made on the first call and destroyed at exit, which removes the folder.
    static const TempDir folder = MakeFolder();
    return folder;
}

}  // namespace

void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "fuzz target %s: %s\n", target, what);
    // Flushed first so the message is out before abort ends the process.
    std::fflush(stderr);
    std::abort();
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
    // Per lead byte: the number of continuation bytes and the smallest code point that
    // needs this many, so that overlong forms are refused.
    struct Form {
        unsigned char leadMask;
        unsigned char leadBits;
        int continuations;
        char32_t smallest;
    };
    static constexpr Form kForms[] = {
        {0x80, 0x00, 0, 0x0},
        {0xE0, 0xC0, 1, 0x80},
        {0xF0, 0xE0, 2, 0x800},
        {0xF8, 0xF0, 3, 0x10000},
    };
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const Form* form = nullptr;
        for (const Form& candidate : kForms) {
            // Continuation bytes (10xxxxxx) and leads from 0xF8 up match no form and are refused.
            if ((lead & candidate.leadMask) == candidate.leadBits) {
                form = &candidate;
                break;
            }
        }
        if (form == nullptr) return std::nullopt;
        const auto count = static_cast<std::size_t>(form->continuations);
        // Cannot underflow because i < size. Example: lead E2 as the last byte needs 2
        // continuations but 0 remain, so it is refused.
        if (utf8.size() - i - 1 < count) return std::nullopt;
        // Keeps the lead's payload bits: E2 & 0x0F = 0x02.
        auto code = static_cast<char32_t>(lead & ~form->leadMask & 0xFFu);
        for (std::size_t k = 1; k <= count; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Refuses overlong forms, values past U+10FFFF and lone surrogates. Example: C0 80 decodes
        // to 0, below 0x80.
        if (code < form->smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        if (code >= 0x10000) {
            // Example: U+1F600 - 0x10000 = 0xF600, giving D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += 1 + count;
    }
    return out;
}

std::string ScratchPath(const char* name) {
    return Folder().Path(name);
}

bool AnnouncesCostlyPicture(const std::uint8_t* data, std::size_t size) {
    // Each name looked up here must be present in HeaderFields.
    const auto named = [](std::string_view name) -> const HeaderField& {
        return *std::find_if(HeaderFields.begin(), HeaderFields.end(),
                             [name](const HeaderField& field) { return field.name == name; });
    };
    const HeaderField& width = named("biWidth");
    const HeaderField& height = named("biHeight");
    // An input too short to hold the height field is let through to the target.
    if (size < height.offset + height.width) return false;
    std::int64_t columns = static_cast<std::int32_t>(LoadLittleEndian32(data + width.offset));
    std::int64_t rows = static_cast<std::int32_t>(LoadLittleEndian32(data + height.offset));
    // Read wide: OS/2's 12-byte header has 16-bit sizes; negative heights are top-down.
    if (LoadLittleEndian32(data + named("biSize").offset) == 12) {
        columns = LoadLittleEndian16(data + width.offset);
        rows = LoadLittleEndian16(data + width.offset + 2);
    }
    if (rows < 0) rows = -rows;
    if (columns <= 0 || rows <= 0) return false;
    const std::uint64_t count =
        static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
    // Only counts above PixelCap but at most MaxPixelCount are skipped; larger counts still go to
    // the target.
    return count > PixelCap && count <= MaxPixelCount;
}

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchPath(name);
    FileHandle file = OpenFile(path.c_str(), "wb");
    if (!file) Fail("scratch", "cannot create a scratch file");
    // With size 0 the write is skipped, so data may be null.
    const bool written = size == 0 || std::fwrite(data, 1, size, file.get()) == size;
    // Released from the handle so the file is closed once; a failed close counts as a failed
    // write.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) Fail("scratch", "cannot write a scratch file");
    return path;
}

}  // namespace vantrel::fuzz
