// The input as a file through the module's export, BMPCorners, exactly as a host calls
// it. Whatever the bytes, Load either refuses them with a reason (leaving the image in
// its documented state, and the export then writes nothing) or gives an image that
// MaskCorners, Save and a second Load carry through unchanged at its depth.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bmp/layout.h"
#include "bmp/pixel_codec.h"
#include "files/file_stream.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "support/reference_reader.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/mask_corners.h"
#include "vantrel_bmp_corners.h"

namespace vantrel::fuzz {

namespace {

constexpr const char* kTarget = "round_trip";

// What a pixel of the saved image reads back as: encoded as Save stores it, decoded as
// Load reads a file that Save wrote (5-6-5 masks, the image's palette).
class SavedForm {
  public:
    explicit SavedForm(const BitmapImage& image)
        : depth_(image.BitDepth()),
          palette_(PaletteOf(image)),
          search_{palette_.data(), palette_.size()},
          meaning_(depth_, ColoursOf(palette_.data(), palette_.size()),
                   Masks16{RedMask565, GreenMask565, BlueMask565}) {}

    PixelBGRA operator()(PixelBGRA pixel) {
        std::uint8_t stored[4] = {};
        EncodePixels(depth_, search_, &pixel, 1, stored);
        PixelBGRA back;
        DecodePixels(meaning_, stored, 1, &back);
        return back;
    }

  private:
    static std::vector<PixelBGRA> PaletteOf(const BitmapImage& image) {
        std::vector<PixelBGRA> entries;
        if (image.HasPalette()) {
            for (std::int32_t index = 0; index < image.PaletteSize(); ++index)
                entries.push_back(image.PaletteEntry(index));
        }
        return entries;
    }

    std::int32_t depth_;
    std::vector<PixelBGRA> palette_;
    PaletteSearch search_;
    PixelMeaning meaning_;
};

std::int32_t OrDefault(std::int32_t pelsPerMeter) {
    return pelsPerMeter != 0 ? pelsPerMeter : DefaultPelsPerMeter;
}

void CheckRefusal(const BitmapImage& image, LoadOutcome outcome) {
    const char* reason = DescribeLoadOutcome(outcome);
    Require(reason != nullptr && reason[0] != '\0', kTarget, "a refusal without a reason");
    Require(outcome != LoadOutcome::CannotOpen, kTarget, "the scratch file cannot be opened");
    Require(outcome != LoadOutcome::OutOfMemory, kTarget,
            "out of memory for a picture below the size cap");
    if (outcome == LoadOutcome::NotBmp) {
        // A foreign file leaves the image exactly as it was (see CheckRoundTrip).
        Require(image.Width() == 2 && image.Height() == 3 && image.BitDepth() == 24, kTarget,
                "a file without the BM signature changed the image");
        return;
    }
    Require(image.Width() == 1 && image.Height() == 1 && image.BitDepth() == 1 &&
                image.PixelValue(0, 0) == PixelBGRA{255, 255, 255, 0},
            kTarget, "a refused file did not reset the image to one white pixel at 1 bit");
}

// Load against the reference reading of the same bytes: verdict, resolution, and for a
// loaded file size, depth, palette and every pixel.
void CheckAgainstReference(const BitmapImage& image, LoadOutcome outcome,
                           const ReferenceImage& reference, std::size_t size) {
    Require(outcome == reference.outcome, kTarget,
            "Load's verdict differs from the reference reading");
    if (size >= HeadersSize && outcome != LoadOutcome::NotBmp) {
        Require(image.XPelsPerMeter() == reference.xPelsPerMeter &&
                    image.YPelsPerMeter() == reference.yPelsPerMeter,
                kTarget, "Load did not keep the file's resolution");
    }
    if (outcome != LoadOutcome::Loaded) return;
    Require(image.Width() == reference.width && image.Height() == reference.height &&
                image.BitDepth() == reference.depth,
            kTarget, "Load gave another size or depth than the header's");
    for (std::size_t index = 0; index < reference.palette.size(); ++index) {
        Require(image.PaletteEntry(static_cast<std::int32_t>(index)) == reference.palette[index],
                kTarget, "Load gave another palette than the reference reading");
    }
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width()) +
                static_cast<std::size_t>(x);
            Require(image.PixelValue(x, y) == reference.pixels[at], kTarget,
                    "Load gave another pixel than the reference reading");
        }
    }
}

// The export takes UTF-16 paths; the scratch paths are UTF-8.
std::u16string Wide(const std::string& path) {
    const std::optional<std::u16string> wide = Utf8ToUtf16(path);
    if (!wide) Fail(kTarget, "the scratch path is not UTF-8");
    return *wide;
}

bool FileExists(const std::string& path) {
    return static_cast<bool>(OpenFile(path.c_str(), "rb"));
}

// image: the input as loaded here and painted; savedPath: what the export wrote.
void CheckSavedCopy(const BitmapImage& image, const std::string& savedPath) {
    BitmapImage again;
    Require(again.LoadFile(savedPath.c_str()) == LoadOutcome::Loaded, kTarget,
            "Load refused the file that the export saved");
    Require(again.Width() == image.Width() && again.Height() == image.Height(), kTarget,
            "the saved file reads back at another size");
    Require(again.BitDepth() == image.BitDepth(), kTarget,
            "the saved file reads back at another depth");
    Require(again.XPelsPerMeter() == OrDefault(image.XPelsPerMeter()) &&
                again.YPelsPerMeter() == OrDefault(image.YPelsPerMeter()),
            kTarget, "the saved file reads back with another resolution");
    if (IsIndexedDepth(image.BitDepth())) {
        for (std::int32_t index = 0; index < image.PaletteSize(); ++index) {
            Require(again.PaletteEntry(index) == image.PaletteEntry(index), kTarget,
                    "the saved palette reads back with other colours");
        }
    }
    SavedForm saved(image);
    for (std::int32_t x = 0; x < image.Width(); ++x) {
        for (std::int32_t y = 0; y < image.Height(); ++y) {
            Require(again.PixelValue(x, y) == saved(image.PixelValue(x, y)), kTarget,
                    "a saved pixel reads back as another colour");
        }
    }
}

}  // namespace

int RoundTripOneInput(const std::uint8_t* data, std::size_t size) {
    if (AnnouncesCostlyPicture(data, size)) return 0;
    const std::string inputPath = WriteScratchFile("input.bmp", data, size);
    const std::string savedPath = ScratchPath("saved.bmp");
    std::remove(savedPath.c_str());  // so that a refused input cannot pass on an old file

    const std::int32_t status = BMPCorners(Wide(inputPath).c_str(), Wide(savedPath).c_str());

    // The same file loaded here, for what the export should have written. Not the
    // default 1 × 1, so that "unchanged" and "reset" can be told apart.
    BitmapImage image;
    Require(image.Resize(2, 3), kTarget, "cannot size the starting image");
    const LoadOutcome outcome = image.LoadFile(inputPath.c_str());
    CheckAgainstReference(image, outcome, ReadReference(data, size, PixelCap), size);
    // Read wide, against the reference's wide reading.
    BitmapImage wide;
    Require(wide.Resize(2, 3), kTarget, "cannot size the starting image");
    const LoadOutcome wideOutcome = wide.LoadFile(inputPath.c_str(), Forms::Wide);
    CheckAgainstReference(wide, wideOutcome, ReadReference(data, size, PixelCap, Forms::Wide),
                          size);
    if (outcome != LoadOutcome::Loaded) {
        CheckRefusal(image, outcome);
        Require(status == BMPCORNERS_NOT_LOADED, kTarget,
                "the export did not report a refused file as not loaded");
        Require(!FileExists(savedPath), kTarget, "the export wrote a file for a refused input");
        return 0;
    }
    Require(status == BMPCORNERS_LOADED, kTarget,
            "the export did not report a loaded file as loaded");

    const std::uint64_t count =
        static_cast<std::uint64_t>(image.Width()) * static_cast<std::uint64_t>(image.Height());
    Require(image.Width() > 0 && image.Height() > 0 && count <= PixelCap, kTarget,
            "Load gave a size the header did not announce");
    Require(IsSupportedDepth(image.BitDepth()), kTarget, "Load gave a depth BMP files cannot have");
    Require(image.HasPalette() == IsIndexedDepth(image.BitDepth()), kTarget,
            "Load gave a palette to a direct-colour image or none to an indexed one");

    MaskCorners(image);
    const PixelBGRA corner = image.PixelValue(0, 0);
    Require(corner.blue == 0 && corner.green == 0 && corner.red == 0, kTarget,
            "MaskCorners left the top-left pixel coloured");

    CheckSavedCopy(image, savedPath);
    return 0;
}

}  // namespace vantrel::fuzz
