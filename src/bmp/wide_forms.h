// What the stored bytes of the forms that only the wide reader takes mean: channel masks
// at 32 bits and RLE8 and RLE4 streams. The reader turns them into the stored form that
// the writer writes (32-bit blue, green, red, alpha; 8- and 4-bit indices), so that the
// codec, Load, the row stream and the corner job take them as any other rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantrel {

// The channel masks of a file with BI_BITFIELDS or BI_ALPHABITFIELDS; alpha 0 when the
// file gives none.
struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
};

// Whether a mask's set bits are one run (0 counts: that channel is 0).
bool IsContiguousMask(std::uint32_t mask);

// The 32-bit masks that store pixels as the writer does (blue, green, red, alpha bytes),
// for which there is nothing to convert. Without an alpha mask the fourth byte is alpha.
bool IsPlainMasks32(const ChannelMasks& masks);

// 32-bit pixels under contiguous masks, converted in place into blue, green, red and
// alpha bytes: each channel scaled from its own width to 8 bits (full scale gives 255).
// Without an alpha mask, alpha is the fourth stored byte, as without masks.
class Masks32Converter {
  public:
    explicit Masks32Converter(const ChannelMasks& masks);
    void Convert(std::uint8_t* bytes, std::size_t count) const;

  private:
    struct Channel {
        unsigned shift = 0;
        std::uint32_t maximum = 0;         // the field's largest value; 0: no such field
        std::vector<std::uint8_t> scaled;  // by field value, for fields of up to 12 bits
        std::uint8_t Scale(std::uint32_t word) const;
    };
    Channel red_, green_, blue_, alpha_;
    bool hasAlpha_ = false;
};

// An RLE8 or RLE4 stream decoded into stored rows of 8 or 4 bits, bottom row first, one
// run of a row at a time: runs must be asked for in order (rows upward, pixels left to
// right within a row), which is how the reader hands rows out. Encoded and absolute runs
// (the latter padded to a 16-bit word), end of line, end of bitmap and delta are read; a
// run that would cross the row's end is clipped; a delta past the last row, an end of
// bitmap or the end of the input ends the picture. Pixels the stream never reaches get
// the fill index. Memory is the input buffer's, whatever the picture's size.
class RleDecoder {
  public:
    // source reads up to count compressed bytes into destination and says how many came;
    // 0 at the end of the input.
    using Source = std::function<std::size_t(std::uint8_t* destination, std::size_t count)>;
    RleDecoder(std::int32_t depth, std::size_t height, Source source);

    // Pixels firstPixel to firstPixel + pixels - 1 of storedRow into out, stored at the
    // depth (at 4 bits firstPixel is even and bits past the last pixel are 0).
    void Decode(std::size_t storedRow, std::size_t firstPixel, std::size_t pixels,
                std::uint8_t fill, std::uint8_t* out);

    // Whether the stream ended before its end-of-bitmap mark or the picture's last row
    // (the input ran out), and the rows it reached by then.
    bool CutShort() const { return cutShort_; }
    // Whether the stream is over: every pixel not given so far gets the fill index.
    bool Ended() const { return ended_; }
    std::size_t RowsReached() const { return row_ < height_ ? row_ : height_; }

  private:
    bool NextByte(std::uint8_t& byte);
    void Put(std::uint8_t* out, std::size_t at, unsigned index) const;

    std::int32_t depth_;
    std::size_t height_;
    Source source_;
    std::vector<std::uint8_t> input_;
    std::size_t inputAt_ = 0;
    std::size_t inputEnd_ = 0;
    bool inputEnded_ = false;

    std::size_t row_ = 0;  // where the next pixel goes; past height_ once ended
    std::size_t x_ = 0;
    bool ended_ = false;
    bool cutShort_ = false;
    // The run under way: pixels left, absolute (from the input) or encoded (value).
    std::size_t runLeft_ = 0;
    bool absolute_ = false;
    std::size_t runDone_ = 0;   // pixels of the run given so far
    std::uint8_t value_ = 0;    // encoded: the byte; absolute at 4 bits: the current byte
    bool padAfterRun_ = false;  // an absolute run's odd byte count is padded to a word
};

}  // namespace vantrel
