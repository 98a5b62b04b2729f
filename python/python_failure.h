// Why a call into the library failed, and the one translation of that into a Python
// exception. Everything the module reports goes through here, so that an OSError always
// carries errno, strerror and the file name, and a refusal always the reader's words and
// the hint.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_format.h"

namespace vantrel::python {

// A failure as the library reports it: an outcome of the reader, an errno, or a misuse
// of the module's own calls.
struct Failure {
    // Loaded: not a refusal; systemError or misuse says what went wrong.
    LoadOutcome outcome = LoadOutcome::Loaded;
    int systemError = 0;
    std::string misuse;  // not empty: the caller's mistake, as a ValueError
    std::string path;    // the file concerned (UTF-8, or the system's bytes)
    // The input's info header where the caller has it, for the hint; read from path
    // otherwise.
    std::optional<BmpInfoHeader> info;
};

// The failures the library's calls report today.
Failure RefusalOf(LoadOutcome outcome, int systemError, std::string path);
Failure SystemFailure(int systemError, std::string path);
Failure Misuse(std::string words);

// The exception that failure stands for, not raised (mask_corners_many returns it).
// Needs the GIL.
pybind11::object ExceptionFor(const Failure& failure);

// Raises it.
[[noreturn]] void Raise(const Failure& failure);

// BmpError, made once when the module loads.
void AddBmpError(pybind11::module_& module);

}  // namespace vantrel::python
