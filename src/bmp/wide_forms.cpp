/*
 * Rewrites 32-bit pixels stored under contiguous channel masks into blue, green, red and alpha
 * bytes in place, and decodes RLE8 and RLE4 streams into rows of indices. Masks32Converter works
 * out each channel's shift and largest field value once, with a lookup table for narrow fields, so
 * Convert only shifts, masks and looks up. RleDecoder pulls compressed bytes through one fixed
 * buffer filled by the Source callback. It keeps its row, column and the run under way between
 * Decode calls, so a run split by the end of one request resumes in the next.
 */
#include "bmp/wide_forms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "files/little_endian.h"

namespace vantrel {

namespace {

// Size of the one compressed input buffer: 64 KiB, whatever the picture's size.
constexpr std::size_t kInputBytes = std::size_t{64} << 10;
// Fields up to this wide are scaled through a table; wider ones by arithmetic.
constexpr unsigned kTableBits = 12;

// Rounds to the nearest 8-bit value; maximum must be nonzero. For a 5-bit field (maximum 31),
// value 16 gives (4080 + 15) / 31 = 132 and value 31 gives 255. The 64-bit product cannot overflow
// even for a 32-bit field.
std::uint8_t ScaleField(std::uint64_t value, std::uint64_t maximum) {
    return static_cast<std::uint8_t>((value * 255u + maximum / 2u) / maximum);
}

}  // namespace

// Shifting out the trailing zeros leaves all ones exactly when the set bits form one run, and then
// low + 1 shares no bit with low. 0x0FF0 gives 0xFF & 0x100 = 0, true; 0x0F0F gives 0xF0F & 0xF10
// = 0xF00, false. Zero returns first, because a shift by countr_zero(0), which is 32, is
// undefined.
bool IsContiguousMask(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1u)) == 0;
}

bool IsPlainMasks32(const ChannelMasks& masks) {
    return masks.blue == 0x000000FFu && masks.green == 0x0000FF00u && masks.red == 0x00FF0000u &&
           (masks.alpha == 0 || masks.alpha == 0xFF000000u);
}

std::uint8_t Masks32Converter::Channel::Scale(std::uint32_t word) const {
    if (maximum == 0) return 0;
    // maximum doubles as the field's mask after the shift, so field never exceeds maximum and
    // always indexes the table.
    const std::uint32_t field = (word >> shift) & maximum;
    return scaled.empty() ? ScaleField(field, maximum) : scaled[field];
}

Masks32Converter::Masks32Converter(const ChannelMasks& masks) {
    const auto channel = [](std::uint32_t mask) {
        Channel c;
        if (mask == 0) return c;
        c.shift = static_cast<unsigned>(std::countr_zero(mask));
        c.maximum = mask >> c.shift;
        // Up to 12 bits gives a table of at most 4096 entries; wider fields are scaled by
        // arithmetic on every pixel.
        if (std::bit_width(c.maximum) <= static_cast<int>(kTableBits)) {
            c.scaled.resize(std::size_t{c.maximum} + 1);
            for (std::uint32_t value = 0; value <= c.maximum; ++value)
                c.scaled[value] = ScaleField(value, c.maximum);
        }
        return c;
    };
    red_ = channel(masks.red);
    green_ = channel(masks.green);
    blue_ = channel(masks.blue);
    alpha_ = channel(masks.alpha);
    hasAlpha_ = masks.alpha != 0;
}

// The whole word is loaded before any byte is written, so writing the four bytes in place cannot
// corrupt the channels still to be extracted. Without an alpha mask, alpha is read from bytes[3]
// before that byte is overwritten.
void Masks32Converter::Convert(std::uint8_t* bytes, std::size_t count) const {
    for (std::size_t x = 0; x < count; ++x, bytes += 4) {
        const std::uint32_t word = LoadLittleEndian32(bytes);
        const std::uint8_t alpha = hasAlpha_ ? alpha_.Scale(word) : bytes[3];
        bytes[0] = blue_.Scale(word);
        bytes[1] = green_.Scale(word);
        bytes[2] = red_.Scale(word);
        bytes[3] = alpha;
    }
}

RleDecoder::RleDecoder(std::int32_t depth, std::size_t height, Source source)
    : depth_(depth), height_(height), source_(std::move(source)) {
    input_.resize(kInputBytes);
}

bool RleDecoder::NextByte(std::uint8_t& byte) {
    // A zero-length read marks the input as ended for good, so the source is never called again
    // after its end.
    if (inputAt_ == inputEnd_) {
        if (inputEnded_) return false;
        inputAt_ = 0;
        inputEnd_ = source_(input_.data(), input_.size());
        if (inputEnd_ == 0) {
            inputEnded_ = true;
            return false;
        }
    }
    byte = input_[inputAt_++];
    return true;
}

void RleDecoder::Put(std::uint8_t* out, std::size_t at, unsigned index) const {
    if (depth_ == 8) {
        out[at] = static_cast<std::uint8_t>(index);
        return;
    }
    // At 4 bits, even pixels take the high nibble and odd pixels the low one; the other nibble is
    // kept.
    std::uint8_t& byte = out[at / 2];
    byte = at % 2 == 0 ? static_cast<std::uint8_t>((byte & 0x0Fu) | (index << 4))
                       : static_cast<std::uint8_t>((byte & 0xF0u) | index);
}

void RleDecoder::Decode(std::size_t storedRow, std::size_t firstPixel, std::size_t pixels,
                        std::uint8_t fill, std::uint8_t* out) {
    if (depth_ == 8) {
        std::memset(out, fill, pixels);
    } else {
        // With an odd pixel count the last byte's low nibble is cleared. For 5 pixels, 3 bytes are
        // filled and then out[2] keeps only its high nibble.
        std::memset(out, (fill << 4) | fill, (pixels + 1) / 2);
        if (pixels % 2 != 0) out[pixels / 2] = static_cast<std::uint8_t>(out[pixels / 2] & 0xF0u);
    }
    const std::size_t end = firstPixel + pixels;
    while (!ended_) {
        // The fast path takes encoded runs only while both bytes of a pair are already buffered.
        // It stops at an escape (count 0) or at a run that would pass the asked end, which the
        // general path then splits.
        if (depth_ == 8 && runLeft_ == 0 && row_ == storedRow) {
            // The common case at 8 bits, straight from the input buffer: encoded runs
            // that end inside the asked pixels (dithered pictures are mostly runs of one
            // or two).
            while (inputEnd_ - inputAt_ >= 2) {
                const std::size_t count = input_[inputAt_];
                if (count == 0 || x_ + count > end) break;
                const std::uint8_t value = input_[inputAt_ + 1];
                std::uint8_t* to = out + (x_ - firstPixel);
                if (count <= 8) {
                    for (std::size_t k = 0; k < count; ++k)
                        to[k] = value;
                } else {
                    std::memset(to, value, count);
                }
                x_ += count;
                inputAt_ += 2;
            }
        }
        // A delta or end of line can move past the asked pixels; those pixels keep the fill.
        if (row_ > storedRow || (row_ == storedRow && x_ >= end)) return;
        if (runLeft_ > 0) {
            // On the asked row, up to the end of the asked pixels; on an earlier row (a run
            // past the row's end, clipped), all of it, unseen.
            const bool seen = row_ == storedRow;
            // On an earlier row, the run is consumed to its end without being written.
            const std::size_t take = seen ? std::min(runLeft_, end - x_) : runLeft_;
            if (absolute_ && depth_ == 8) {
                // Straight from the input buffer, as much of the run as it holds at a time.
                for (std::size_t k = 0; k < take;) {
                    std::uint8_t byte = 0;
                    // With the buffer empty, one byte goes through NextByte to refill it;
                    // otherwise as many bytes as are buffered are copied at once.
                    if (inputAt_ == inputEnd_) {
                        if (!NextByte(byte)) {
                            ended_ = cutShort_ = true;
                            return;
                        }
                        if (seen) out[x_ + k - firstPixel] = byte;
                        ++k;
                        continue;
                    }
                    const std::size_t n = std::min(take - k, inputEnd_ - inputAt_);
                    if (seen) std::memcpy(out + (x_ + k - firstPixel), input_.data() + inputAt_, n);
                    inputAt_ += n;
                    k += n;
                }
            } else if (absolute_) {
                for (std::size_t k = 0; k < take; ++k) {
                    // runDone_ keeps the nibble parity across calls, and value_ keeps the
                    // half-used byte when a run resumes on an odd pixel.
                    const std::size_t pixel = runDone_ + k;
                    if (pixel % 2 == 0 && !NextByte(value_)) {
                        ended_ = cutShort_ = true;
                        return;
                    }
                    const unsigned index = pixel % 2 == 0 ? value_ >> 4 : value_ & 0x0Fu;
                    if (seen) Put(out, x_ + k - firstPixel, index);
                }
            } else if (seen && depth_ == 8) {
                std::memset(out + (x_ - firstPixel), value_, take);
            } else if (seen) {
                for (std::size_t k = 0; k < take; ++k) {
                    const unsigned index = (runDone_ + k) % 2 == 0 ? value_ >> 4 : value_ & 0x0Fu;
                    Put(out, x_ + k - firstPixel, index);
                }
            }
            x_ += take;
            runDone_ += take;
            runLeft_ -= take;
            // The pad byte is consumed only once the whole run is done, never partway.
            if (runLeft_ == 0 && padAfterRun_) {
                std::uint8_t pad = 0;
                if (!NextByte(pad)) {
                    ended_ = cutShort_ = true;
                    return;
                }
            }
            continue;
        }
        std::uint8_t count = 0;
        std::uint8_t second = 0;
        if (!NextByte(count) || !NextByte(second)) {
            ended_ = cutShort_ = true;
            return;
        }
        runDone_ = 0;
        padAfterRun_ = false;
        if (count > 0) {
            runLeft_ = count;
            absolute_ = false;
            value_ = second;
            continue;
        }
        switch (second) {
            case 0:  // end of line
                ++row_;
                x_ = 0;
                ended_ = row_ >= height_;
                break;
            case 1:  // end of bitmap
                ended_ = true;
                break;
            case 2: {  // delta: right and up
                std::uint8_t right = 0;
                std::uint8_t up = 0;
                if (!NextByte(right) || !NextByte(up)) {
                    ended_ = cutShort_ = true;
                    return;
                }
                x_ += right;
                row_ += up;
                // A delta that moves up past the last row ends the picture.
                ended_ = row_ >= height_;
                break;
            }
            default: {  // absolute run, its bytes padded to a whole 16-bit word
                runLeft_ = second;
                absolute_ = true;
                // At 4 bits, 5 pixels take 3 bytes, an odd count, so one pad byte follows; at 8
                // bits an odd pixel count is padded the same way.
                const std::size_t bytes = depth_ == 8 ? second : (second + 1u) / 2u;
                padAfterRun_ = bytes % 2 != 0;
                break;
            }
        }
    }
}

}  // namespace vantrel
