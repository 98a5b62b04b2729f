// The reasons a call can give (vantrel/errors.h): the reader's refusals and the row
// stream's misuse as two error categories, their words in one place.
#include "vantrel/errors.h"

#include <string>

namespace vantrel {

// Gives the text for each reason Load can return. A value that no enumerator names, as a cast
// integer can be, falls out of the switch to "unknown".
const char* DescribeLoadOutcome(LoadOutcome outcome) {
    switch (outcome) {
        case LoadOutcome::Loaded:
            return "loaded";
        case LoadOutcome::CannotOpen:
            return "cannot open the file";
        case LoadOutcome::NotBmp:
            return "not a BMP file";
        case LoadOutcome::HeaderTruncated:
            return "the file ends inside its headers";
        case LoadOutcome::UnsupportedHeader:
            return "unsupported header (older than the 40-byte info header)";
        case LoadOutcome::UnsupportedCompression:
            return "unsupported compression";
        case LoadOutcome::UnsupportedMasks:
            return "channel masks are supported only at 16 bits";
        case LoadOutcome::UnsupportedDepth:
            return "unsupported bit depth";
        case LoadOutcome::TopDown:
            return "top-down rows are not supported";
        case LoadOutcome::BadDimensions:
            return "bad dimensions";
        case LoadOutcome::TooLarge:
            return "picture too large";
        case LoadOutcome::OutOfMemory:
            return "not enough memory";
    }
    return "unknown";
}

namespace {

// Same scheme for the row stream's misuse, kept local because only its category's message reads
// it.
const char* DescribeRowStreamError(RowStreamError error) {
    switch (error) {
        case RowStreamError::NotOpen:
            return "not open";
        case RowStreamError::WrongOrder:
            return "called out of order";
        case RowStreamError::BadDescription:
            return "no BMP file can have this description";
        case RowStreamError::BadRun:
            return "the rows do not carry on where the writing stopped";
        case RowStreamError::MissingRows:
            return "rows are missing";
    }
    return "unknown";
}

// Turns LoadOutcome values carried in a std::error_code into their words.
class BmpErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "vantrel.bmp"; }
    // Any int becomes text: the code's value is cast back to the enum, and values outside it read
    // as "unknown".
    std::string message(int value) const override {
        return DescribeLoadOutcome(static_cast<LoadOutcome>(value));
    }
};

class RowStreamErrorCategory final : public std::error_category {
  public:
    // Distinct names let messages and logs tell the two categories apart.
    const char* name() const noexcept override { return "vantrel.rows"; }
    std::string message(int value) const override {
        return DescribeRowStreamError(static_cast<RowStreamError>(value));
    }
};

}  // namespace

// One function-local object lives for the whole program and is built once, on the first call.
// Error codes compare categories by identity, so every code must refer to this same object.
const std::error_category& BmpCategory() noexcept {
    static const BmpErrorCategory category;
    return category;
}

std::error_code make_error_code(LoadOutcome outcome) noexcept {
    // The enumerator's numeric value becomes the code, paired with the category that holds its
    // words.
    return {static_cast<int>(outcome), BmpCategory()};
}

const std::error_category& RowStreamCategory() noexcept {
    static const RowStreamErrorCategory category;
    return category;
}

std::error_code make_error_code(RowStreamError error) noexcept {
    return {static_cast<int>(error), RowStreamCategory()};
}

}  // namespace vantrel
