#include "python_failure.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "refusal_hints.h"
#include "vantrel/header_inspection.h"

namespace py = pybind11;

namespace vantrel::python {

namespace {

// The class object, made by AddBmpError; it lives as long as the module, which keeps it.
PyObject* bmpErrorClass = nullptr;

// The enumerator's name, for scripts that tell refusals apart (BmpError.outcome).
constexpr std::array<std::pair<LoadOutcome, std::string_view>, 12> kOutcomeNames{{
    {LoadOutcome::Loaded, "Loaded"},
    {LoadOutcome::CannotOpen, "CannotOpen"},
    {LoadOutcome::NotBmp, "NotBmp"},
    {LoadOutcome::HeaderTruncated, "HeaderTruncated"},
    {LoadOutcome::UnsupportedHeader, "UnsupportedHeader"},
    {LoadOutcome::UnsupportedCompression, "UnsupportedCompression"},
    {LoadOutcome::UnsupportedDepth, "UnsupportedDepth"},
    {LoadOutcome::TopDown, "TopDown"},
    {LoadOutcome::BadDimensions, "BadDimensions"},
    {LoadOutcome::TooLarge, "TooLarge"},
    {LoadOutcome::OutOfMemory, "OutOfMemory"},
    {LoadOutcome::UnsupportedMasks, "UnsupportedMasks"},
}};

std::string_view OutcomeName(LoadOutcome outcome) {
    for (const auto& [value, name] : kOutcomeNames) {
        if (value == outcome) return name;
    }
    return "Unknown";
}

// A path as Python shows file names: the system's bytes decoded as os.fsdecode does.
py::object FileName(const std::string& path) {
    if (path.empty()) return py::none();
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

py::object OsError(int error, const std::string& path) {
    // OSError(errno, strerror, filename) picks the subclass itself: FileNotFoundError,
    // PermissionError, IsADirectoryError and so on.
    return py::reinterpret_borrow<py::object>(PyExc_OSError)(error, std::strerror(error),
                                                             FileName(path));
}

bool IsDirectory(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_directory(path, ignored);
}

}  // namespace

Failure RefusalOf(LoadOutcome outcome, int systemError, std::string path) {
    Failure failure;
    failure.outcome = outcome;
    // A file that cannot be opened is the system's business, whatever errno says.
    if (outcome == LoadOutcome::CannotOpen) failure.systemError = systemError ? systemError : EIO;
    failure.path = std::move(path);
    return failure;
}

Failure SystemFailure(int systemError, std::string path) {
    Failure failure;
    failure.systemError = systemError ? systemError : EIO;
    failure.path = std::move(path);
    return failure;
}

Failure Misuse(std::string words) {
    Failure failure;
    failure.misuse = std::move(words);
    return failure;
}

py::object ExceptionFor(const Failure& failure) {
    if (!failure.misuse.empty())
        return py::reinterpret_borrow<py::object>(PyExc_ValueError)(failure.misuse);
    // The reader refuses a folder as a file it cannot read; the user should hear that it
    // is a folder.
    if (failure.outcome != LoadOutcome::Loaded && IsDirectory(failure.path))
        return OsError(EISDIR, failure.path);
    if (failure.outcome == LoadOutcome::Loaded || failure.outcome == LoadOutcome::CannotOpen)
        return OsError(failure.systemError, failure.path);

    const std::string reason = DescribeLoadOutcome(failure.outcome);
    const BmpInfoHeader info =
        failure.info ? *failure.info : ReadBmpInfoHeader(failure.path.c_str());
    const std::string hint(RefusalHint(failure.outcome, &info));
    std::string message = "cannot load " + failure.path + ": " + reason;
    if (!hint.empty()) message += " (hint: " + hint + ")";
    // Memory is the machine's business, not the file's: Python's own exception for it.
    py::object exception = failure.outcome == LoadOutcome::OutOfMemory
                               ? py::reinterpret_borrow<py::object>(PyExc_MemoryError)(message)
                               : py::reinterpret_borrow<py::object>(bmpErrorClass)(message);
    exception.attr("reason") = reason;
    exception.attr("hint") = hint;
    exception.attr("filename") = FileName(failure.path);
    exception.attr("outcome") = std::string(OutcomeName(failure.outcome));
    return exception;
}

void Raise(const Failure& failure) {
    const py::object exception = ExceptionFor(failure);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

void AddBmpError(py::module_& module) {
    bmpErrorClass = PyErr_NewExceptionWithDoc(
        "vantrel_bmp.BmpError",
        "A file the reader refuses: not a BMP file, or a form it does not read.\n\n"
        "str() gives the file, the reader's words and what to do about it; the parts are\n"
        "in .filename, .reason (the reader's words), .hint (what to do, may be empty) and\n"
        ".outcome (the refusal's name, such as 'TopDown').",
        PyExc_ValueError, nullptr);
    if (bmpErrorClass == nullptr) throw py::error_already_set();
    module.add_object("BmpError", py::handle(bmpErrorClass));
}

}  // namespace vantrel::python
