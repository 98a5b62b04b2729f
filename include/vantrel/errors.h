// Why a call failed, as a std::error_code that can be compared, stored and printed
// (reason.message()). A failure has one of three kinds of reason:
//
//   - the system's: the errno of the system call that failed (no such file, permission
//     denied, disk full), in std::generic_category(), so that
//     `reason == std::errc::no_such_file_or_directory` works;
//   - the reader's refusal of a file: a LoadOutcome in BmpCategory(), so that
//     `reason == vantrel::LoadOutcome::TopDown` works and message() gives
//     DescribeLoadOutcome's words;
//   - misuse of the row stream (BmpReader, BmpWriter), and a picture finished with rows
//     missing: a RowStreamError in RowStreamCategory().
//
// A default-constructed std::error_code (value 0) means no failure.
#pragma once

#include <system_error>
#include <type_traits>

namespace vantrel {

// Why Load refused a file, for callers (the command-line tool) that tell the user.
enum class LoadOutcome {
    Loaded,
    CannotOpen,
    NotBmp,
    HeaderTruncated,
    UnsupportedHeader,
    UnsupportedCompression,
    UnsupportedDepth,
    TopDown,
    BadDimensions,
    TooLarge,
    OutOfMemory,
    // Added after 1.0.0.1, last so that the earlier outcomes keep their values.
    UnsupportedMasks,  // channel masks (BI_BITFIELDS) at a depth other than 16
};

// A short human-readable text for an outcome, such as "not a BMP file".
const char* DescribeLoadOutcome(LoadOutcome outcome);

// The category of the reader's refusals; named "vantrel.bmp". Loaded is value 0, no error.
const std::error_category& BmpCategory() noexcept;
std::error_code make_error_code(LoadOutcome outcome) noexcept;

// How the row stream was misused, or why Finish could not put a picture in place although
// nothing failed on the disk.
enum class RowStreamError {
    // No Open succeeded before this call (or the object was moved from).
    NotOpen = 1,
    // A call out of its turn: headers twice, rows before the headers, the rows of a
    // reader read twice.
    WrongOrder,
    // BmpWriter::Headers: a description that no BMP file can have (a depth other than
    // 1, 4, 8, 16, 24 or 32, a size below 1 × 1 or above MaxPixelCount, an indexed
    // palette of other than 2^depth colours).
    BadDescription,
    // BmpWriter::Write: a run that does not carry on where the writing stopped, runs past
    // the picture, or is not shaped as the writer takes runs.
    BadRun,
    // BmpWriter::Finish before every row was written; the output was abandoned.
    MissingRows,
};

// The category of RowStreamError; named "vantrel.rows".
const std::error_category& RowStreamCategory() noexcept;
std::error_code make_error_code(RowStreamError error) noexcept;

}  // namespace vantrel

template <>
struct std::is_error_code_enum<vantrel::LoadOutcome> : std::true_type {};
template <>
struct std::is_error_code_enum<vantrel::RowStreamError> : std::true_type {};
