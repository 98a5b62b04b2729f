// The nearest palette colour: the entry nearest to a pixel in blue, green and red
// (squared distance; alpha takes no part), the lowest index among equally near ones.
// PaletteSearch looks at every entry and is the rule itself; NearestColourLookup gives
// the same index for many pixels against one palette at a fraction of the cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantrel/bitmap_image.h"

namespace vantrel {

// Larger than any distance in the BGR cube (3 × 255²), so the first entry always counts.
inline constexpr std::int32_t NoDistance = 999999;

constexpr std::int32_t ColourDistance(const PixelBGRA& entry, const PixelBGRA& pixel) {
    const std::int32_t blue = entry.blue - pixel.blue;
    const std::int32_t green = entry.green - pixel.green;
    const std::int32_t red = entry.red - pixel.red;
    return blue * blue + green * green + red * red;
}

// The rule over the entries that indices names, in increasing order: strictly nearer
// replaces, so the lowest index wins a tie, and distance 0 ends the search. 0 when
// indices is empty.
template <typename Indices>
std::uint8_t NearestAmong(const PixelBGRA* palette, const Indices& indices, PixelBGRA pixel) {
    std::int32_t best = NoDistance;
    std::uint8_t nearest = 0;
    for (const auto index : indices) {
        const std::int32_t distance = ColourDistance(palette[index], pixel);
        if (distance < best) {
            best = distance;
            nearest = static_cast<std::uint8_t>(index);
            if (best == 0) break;
        }
    }
    return nearest;
}

// Every entry from 0 to count - 1, one after another.
struct PaletteSearch {
    const PixelBGRA* palette;
    std::size_t count;

    std::uint8_t Nearest(PixelBGRA pixel) const;
};

class NearestColourLookup {
  public:
    // Entries 0 to count - 1 of palette (at most 256 are looked at). The palette must
    // stay unchanged while the lookup is in use; it keeps no copy of it.
    NearestColourLookup(const PixelBGRA* palette, std::size_t count);

    // Index of the entry nearest to pixel in blue, green and red (alpha takes no part);
    // the lowest such index. 0 when the palette is empty.
    std::uint8_t Nearest(PixelBGRA pixel) {
        const std::uint32_t key = KeyOf(pixel);
        // Pixels of a loaded indexed picture are palette colours: one probe answers them.
        for (std::uint32_t slot = Mix(key) >> kExactShift;; slot = (slot + 1) & (kExactSlots - 1)) {
            const std::uint32_t held = exactKeys_[slot];
            if (held == key) return exactIndices_[slot];
            if (held == kEmpty) break;
        }
        Recent& recent = recent_[Mix(key) >> kRecentShift];
        if (recent.key == key) return recent.index;
        recent.key = key;
        recent.index = Search(pixel);
        return recent.index;
    }

  private:
    // 24 bits of colour plus a bit that no empty slot has.
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kPresent = 1u << 24;
    static constexpr std::uint32_t kExactSlots = 1024;  // a quarter full at most
    static constexpr unsigned kExactShift = 22;         // 32 - log2(kExactSlots)
    static constexpr std::uint32_t kRecentSlots = 4096;
    static constexpr unsigned kRecentShift = 20;
    // The colour cube in cells of 32 × 32 × 32 values.
    static constexpr unsigned kCellShift = 5;
    static constexpr unsigned kCellsPerAxis = 256 >> kCellShift;
    static constexpr std::size_t kCells =
        std::size_t{kCellsPerAxis} * kCellsPerAxis * kCellsPerAxis;

    static std::uint32_t KeyOf(PixelBGRA pixel) {
        return kPresent | (std::uint32_t{pixel.blue} << 16) | (std::uint32_t{pixel.green} << 8) |
               pixel.red;
    }
    // The top bits pick the slot. Palette colours often differ only in a few high bits
    // of each channel (the standard palettes do), so the bits are stirred twice.
    static std::uint32_t Mix(std::uint32_t key) {
        std::uint32_t hash = key * 0x9E3779B1u;
        hash ^= hash >> 15;
        return hash * 0x85EBCA77u;
    }

    std::uint8_t Search(PixelBGRA pixel);
    const std::vector<std::uint8_t>& CandidatesOf(std::size_t cell);

    struct Recent {
        std::uint32_t key = kEmpty;
        std::uint8_t index = 0;
    };

    const PixelBGRA* palette_;
    std::size_t count_;
    std::array<std::uint32_t, kExactSlots> exactKeys_{};
    std::array<std::uint8_t, kExactSlots> exactIndices_{};
    std::vector<Recent> recent_;
    // Per cell, filled on first use: the entries that can be nearest to some colour of
    // the cell, in index order.
    std::vector<std::vector<std::uint8_t>> candidates_;
    std::vector<bool> cellReady_;
};

}  // namespace vantrel
