/*
 * Gives the tool's advice for a refused file and names the common non-BMP formats that a file's
 * opening bytes match. RefusalHint picks from an ordered table of rows, where the first row whose
 * outcome matches and whose test passes wins. FileStart reads the bytes that ForeignFormat then
 * checks against a list of known signatures.
 */
#include "refusal_hints.h"

#include "bmp/layout.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "files/file_stream.h"

namespace vantrel {

namespace {

// Compared with biCompression to tell an embedded JPEG or PNG stream apart from RLE and the other
// compressions, which share the catch-all row below.
constexpr std::uint32_t kCompressionJpeg = 4;
constexpr std::uint32_t kCompressionPng = 5;

// The commands are ImageMagick's: `BMP3:` writes the 40-byte header and bottom-up rows;
// `-compress none` is needed because ImageMagick otherwise keeps a file's RLE.

struct Hint {
    // Matched exactly: a row never serves another outcome, even when its text would fit.
    LoadOutcome outcome;
    // Null: any file with this outcome. info is null when the headers are not known.
    bool (*applies)(const BmpInfoHeader* info);
    // Printed as it stands after the library's reason, so it has no leading capital and no final
    // full stop.
    std::string_view text;
};

// The first row that matches gives the hint: the specific rows of an outcome come first.
constexpr std::array kHints{
    Hint{LoadOutcome::NotBmp, nullptr,
         "convert it to BMP (ImageMagick: convert IN -compress none BMP3:OUT)"},
    Hint{LoadOutcome::HeaderTruncated, nullptr,
         "the file is cut short: copy it again from where it came from"},
    Hint{LoadOutcome::UnsupportedHeader,
         [](const BmpInfoHeader* info) { return info && info->biSize == CoreHeaderSize; },
         "an OS/2 bitmap: give it a Windows header (ImageMagick: convert IN -compress none "
         "BMP3:OUT)"},
    Hint{LoadOutcome::UnsupportedHeader, [](const BmpInfoHeader* info) { return info != nullptr; },
         "no BMP has a header this short: the file is damaged; save it again from its source"},
    Hint{LoadOutcome::UnsupportedHeader, nullptr,
         "an OS/2 bitmap or a damaged file: give it a Windows header (ImageMagick: convert IN "
         "-compress none BMP3:OUT)"},
    Hint{LoadOutcome::UnsupportedCompression,
         [](const BmpInfoHeader* info) {
             // info is tested before it is used, because a refusal made before the headers are
             // known passes null.
             return info && (info->biCompression == kCompressionJpeg ||
                             info->biCompression == kCompressionPng);
         },
         "its pixels are a JPEG or PNG stream: save the original picture as an uncompressed "
         "BMP (ImageMagick: convert ORIGINAL -compress none BMP3:OUT)"},
    // RLE8, RLE4 and the rest.
    Hint{LoadOutcome::UnsupportedCompression, nullptr,
         "save it uncompressed (ImageMagick: convert IN -compress none BMP3:OUT)"},
    Hint{LoadOutcome::UnsupportedMasks,
         [](const BmpInfoHeader* info) { return info && info->biBitCount == 32; },
         "save it without channel masks, alpha kept (ImageMagick: convert IN -define "
         "bmp3:alpha=true -compress none BMP3:OUT)"},
    Hint{LoadOutcome::UnsupportedMasks, nullptr,
         "save it without channel masks (ImageMagick: convert IN -compress none BMP3:OUT)"},
    Hint{LoadOutcome::UnsupportedDepth, nullptr,
         "save it at 24 bits (ImageMagick: convert IN -type TrueColor -compress none "
         "BMP3:OUT)"},
    Hint{LoadOutcome::BadDimensions, nullptr,
         "a width below 1 or a height of 0 is no picture: the file is damaged; save it again "
         "from its source"},
    Hint{LoadOutcome::TopDown, nullptr,
         "save it with its rows bottom-up (ImageMagick: convert IN -compress none BMP3:OUT)"},
    Hint{LoadOutcome::TooLarge, nullptr,
         "scale it down or cut it into parts of at most 268,435,456 pixels (ImageMagick: "
         "-resize, -crop)"},
    Hint{LoadOutcome::OutOfMemory, nullptr,
         "free some memory, or work on fewer files at once (-j 1)"},
};

}  // namespace

// Goes through the signatures in order and returns the first that matches in full. Input too short
// for a signature's offset plus length skips that signature, so nothing past size is read. For
// example, 10 bytes can never match the WebP mark, which needs 8 + 4 = 12 bytes.
std::string_view ForeignFormat(const std::uint8_t* bytes, std::size_t size) {
    struct Signature {
        std::size_t offset;
        std::string_view bytes;
        std::string_view what;
    };
    using namespace std::string_view_literals;
    // The sv literals keep their embedded zero bytes; a plain string would convert through its
    // first zero and lose the rest of the signature.
    constexpr std::array kSignatures{
        Signature{0, "\x89PNG\r\n\x1A\n"sv, "a PNG picture"sv},
        Signature{0, "\xFF\xD8\xFF"sv, "a JPEG picture"sv},
        Signature{0, "GIF87a"sv, "a GIF picture"sv},
        Signature{0, "GIF89a"sv, "a GIF picture"sv},
        Signature{0, "II*\0"sv, "a TIFF picture"sv},
        Signature{0, "MM\0*"sv, "a TIFF picture"sv},
        Signature{8, "WEBP"sv, "a WebP picture"sv},
        Signature{0, "\0\0\1\0"sv, "an ICO icon"sv},
        Signature{0, "\0\0\2\0"sv, "a CUR cursor"sv},
    };
    for (const Signature& signature : kSignatures) {
        if (size < signature.offset + signature.bytes.size()) continue;
        // The predicate casts each char to an unsigned byte, so signature bytes above 0x7F still
        // compare equal where char is signed.
        if (std::equal(signature.bytes.begin(), signature.bytes.end(), bytes + signature.offset,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return signature.what;
    }
    // An empty view means no known format, and the caller then prints no guess.
    return {};
}

std::string FileStart(const char* utf8Path) {
    // 16 bytes cover the furthest signature window, which is the WebP mark at offset 8 that ends
    // at byte 12.
    std::array<std::uint8_t, 16> bytes{};
    FileHandle file = OpenFile(utf8Path, "rb");
    if (!file) return {};
    // A file shorter than 16 bytes, or a read that fails partway, gives fewer bytes;
    // ForeignFormat's size checks allow for that.
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // The length is got, not a terminator, so zero bytes in the file's start survive.
    return std::string(reinterpret_cast<const char*>(bytes.data()), got);
}

// Scans kHints top to bottom. For UnsupportedHeader, an info with biSize equal to CoreHeaderSize
// gets the OS/2 row, any other non-null info gets the damaged-file row, and a null info fails both
// tests and gets the third row, which names both causes.
std::string_view RefusalHint(LoadOutcome outcome, const BmpInfoHeader* info) {
    for (const Hint& hint : kHints) {
        if (hint.outcome == outcome && (hint.applies == nullptr || hint.applies(info)))
            return hint.text;
    }
    // Reached for Loaded, CannotOpen and any outcome with no row.
    return {};
}

}  // namespace vantrel
