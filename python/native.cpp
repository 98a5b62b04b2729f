// vantrel_bmp._native: the library, the row stream and the corner job for Python. Every
// call that reads or writes a file lets go of the GIL while it does; every failure
// becomes an exception in python_failure.cpp.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "corner_job/corner_job.h"
#include "files/output_file.h"
#include "pixel_memory.h"
#include "pixel_order.h"
#include "python_failure.h"
#include "row_blocks.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"
#include "worker_threads.h"

namespace py = pybind11;

namespace vantrel::python {

namespace {

using ByteArray = py::array_t<std::uint8_t, py::array::c_style>;

// ---- Reading policy -------------------------------------------------------------------

// The one place where a call's reading policy is chosen: the forms the module reads
// (strict), or also those that other programs commonly write (wide).
Forms ChooseForms(bool wide) {
    // Both the module's load and read_rows (wide=False) and the corner calls (strict=True) end up
    // here, so the mapping from the Python flag to Forms exists only once.
    return wide ? Forms::Wide : Forms::Strict;
}

// A reader with path's headers read, without the GIL; raises what the reader says when it
// refuses the file or cannot read it.
BmpReader OpenReader(const std::string& path, bool wide) {
    // Forms is chosen with the GIL held; only the file access further down runs without it.
    const Forms forms = ChooseForms(wide);
    BmpReader reader;
    LoadOutcome outcome;
    {
        const py::gil_scoped_release unlocked;
        // The header stage opens and reads the file, so the GIL is released for it and other
        // Python threads keep running meanwhile.
        outcome = reader.Open(path.c_str(), forms);
    }
    if (outcome != LoadOutcome::Loaded) {
        const std::error_code why = reader.Error();
        // Only a system reason (CannotOpen, in std::generic_category()) carries an errno for the
        // OSError. A refusal in BmpCategory() passes 0, so it is reported by its outcome alone.
        Raise(
            RefusalOf(outcome, why.category() == std::generic_category() ? why.value() : 0, path));
    }
    // BmpReader holds its state through a unique_ptr and is returned by move; the caller gets a
    // reader whose next stage is the rows.
    return reader;
}

// ---- Arguments ------------------------------------------------------------------------

// A path as str, bytes or os.PathLike, as the system's bytes (os.fsencode).
std::string PathArgument(const py::object& path) {
    // Kept for the life of the process: a static py::object would be released after the
    // interpreter is gone.
    static const auto* fsencode = new py::object(py::module_::import("os").attr("fsencode"));
    // os.fsencode passes bytes through, encodes str with the file-system encoding and resolves
    // os.PathLike first, so every path form reaches the library as the same byte string.
    return (*fsencode)(path).cast<std::string>();
}

Durability DurabilityOf(bool sync) {
    return sync ? Durability::Durable : Durability::NoSync;
}

// An unsigned 8-bit array, as it is: its shape is to be checked before Contiguous.
py::array BytesArgument(const py::handle& object, const char* what) {
    // ensure turns lists and other sequences into arrays and yields a null handle when it cannot.
    // The dtype must be exactly uint8, so a list of ints (which becomes int64) or a float array
    // raises TypeError rather than being converted.
    py::array array = py::array::ensure(object);
    if (!array || !array.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error(std::string(what) + " must be a numpy array of uint8");
    return array;
}

// The same C-contiguous, copied only when it is not.
ByteArray Contiguous(const py::array& array) {
    return ByteArray::ensure(array);
}

// A palette as an N × 4 (RGBA) or N × 3 (RGB, alpha 0) array -> the library's colours.
std::vector<PixelBGRA> PaletteArgument(const py::handle& object) {
    const py::array given = BytesArgument(object, "palette");
    // The shape is checked on the array as given, so a wrong palette is rejected before Contiguous
    // might copy it. N = 0 passes here; CheckPalette rejects an empty palette.
    if (given.ndim() != 2 || (given.shape(1) != 4 && given.shape(1) != 3) || given.shape(0) > 256)
        throw py::value_error("palette must be an N x 4 (RGBA) or N x 3 (RGB) array, N <= 256");
    const ByteArray array = Contiguous(given);
    const auto channels = static_cast<std::size_t>(array.shape(1));
    std::vector<PixelBGRA> colours(static_cast<std::size_t>(array.shape(0)));
    const std::uint8_t* in = array.data();
    for (PixelBGRA& colour : colours) {
        // The caller's R, G, B order is reversed into the library's colour: an RGB row (10, 20,
        // 30) becomes blue 30, green 20, red 10, alpha 0.
        colour = PixelBGRA{in[2], in[1], in[0], channels == 4 ? in[3] : std::uint8_t{0}};
        in += channels;
    }
    return colours;
}

py::array PaletteArray(const std::vector<PixelBGRA>& colours) {
    // The result is always N x 4. An empty palette gives a 0 x 4 array, and the conversion is
    // skipped then, since there is nothing to convert.
    ByteArray array({static_cast<py::ssize_t>(colours.size()), py::ssize_t{4}});
    if (!colours.empty()) BgraToRgba(colours.data(), colours.size(), array.mutable_data());
    return array;
}

std::vector<PixelBGRA> PaletteOf(const BitmapImage& image) {
    std::vector<PixelBGRA> colours;
    // Depths without a colour table give an empty vector, which PaletteArray turns into the 0 x 4
    // array.
    if (!image.HasPalette()) return colours;
    colours.resize(static_cast<std::size_t>(image.PaletteSize()));
    for (std::size_t index = 0; index < colours.size(); ++index)
        colours[index] = image.PaletteEntry(static_cast<std::int32_t>(index));
    return colours;
}

// A picture of width × height at depth that a BMP file can hold, or a ValueError.
void CheckPictureSize(py::ssize_t width, py::ssize_t height, std::int32_t depth) {
    // Every check raises ValueError before anything is allocated or opened. FromArray and
    // RowWriter both call this first.
    if (!IsSupportedDepth(depth))
        throw py::value_error("depth must be 1, 4, 8, 16, 24 or 32, not " + std::to_string(depth));
    if (width < 1 || height < 1)
        throw py::value_error("a picture has at least one row and one column");
    // The product is taken in 64 bits, so a picture of 20000 x 20000 (400,000,000 pixels) is
    // compared against MaxPixelCount rather than wrapping. Any side beyond INT32_MAX is caught by
    // the other two tests.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MaxPixelCount ||
        width > INT32_MAX || height > INT32_MAX)
        throw py::value_error("a picture has at most 268,435,456 pixels");
}

void CheckPalette(const std::vector<PixelBGRA>& colours, std::int32_t depth) {
    if (!IsIndexedDepth(depth))
        throw py::value_error("only 1, 4 and 8-bit pictures have a palette");
    // most is 2, 16 or 256 for 1, 4 or 8 bits. Fewer colours are accepted, because PaletteFor
    // fills the rest from the standard palette.
    const std::size_t most = std::size_t{1} << depth;
    if (colours.empty() || colours.size() > most)
        throw py::value_error("a " + std::to_string(depth) + "-bit palette has 1 to " +
                              std::to_string(most) + " colours");
}

// ---- Image ----------------------------------------------------------------------------

// A new height x width x 4 array for a loaded picture, every byte of which the caller
// writes.
ByteArray PixelArray(std::int32_t width, std::int32_t height) {
    // The byte count is taken in size_t from two int32 sides, so width x height x 4 cannot wrap in
    // int32 arithmetic.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // The array's first axis is the row (height), so [y][x][channel] indexing works as NumPy users
    // expect.
    return ArrayOver(NewPixelMemory(bytes), {height, width, 4});
}

// A picture in memory for Python: its pixels a NumPy array (height x width x 4, RGBA, top
// row first), which numpy.asarray hands out as it is, and the file form it is saved in.
// Rows travel between file and array through the row stream, each converted once on its
// way; no image of the library's own order stands between.
struct Picture {
    // Holds what the file's headers say; save() hands it unchanged to BmpWriter::Headers.
    BmpDescription description;
    // The pixel array that numpy.asarray returns without a copy, so a caller's changes are what
    // save() writes.
    ByteArray pixels;
};

// The palette an indexed picture is saved with: the standard one, its first colours
// replaced by the caller's.
std::vector<PixelBGRA> PaletteFor(std::int32_t depth, const std::vector<PixelBGRA>& colours) {
    // Non-indexed depths save with an empty palette, as BmpDescription expects at 16, 24 and 32
    // bits.
    if (!IsIndexedDepth(depth)) return {};
    BitmapImage standard;
    // A default BitmapImage changed to the indexed depth supplies the standard palette, which
    // PaletteOf copies out.
    standard.ChangeBitDepth(depth);
    std::vector<PixelBGRA> palette = PaletteOf(standard);
    // CheckPalette has already limited colours to at most 2^depth, which this copy relies on to
    // stay within palette. With no caller colours the standard palette is used unchanged.
    std::copy(colours.begin(), colours.end(), palette.begin());
    return palette;
}

// Rows first to first + count - 1 in file order, whose RGBA pixels rowAt gives, to
// writer; converted a MiB at a time, so that the buffer stays small whatever the picture.
template <typename RowAt>
bool WriteRgbaRows(BmpWriter& writer, std::int32_t width, std::int32_t first, std::int32_t count,
                   const RowAt& rowAt, std::vector<PixelBGRA>& scratch) {
    const auto pixels = static_cast<std::size_t>(width);
    // Rows per run are chosen so that one run's pixels fill about 1 MiB, clamped to 1..count. At
    // width 1000 (4000 bytes a row) that is 262 rows. At width 300,000 the quotient is 0, so one
    // row goes per run.
    const std::int32_t perRun = static_cast<std::int32_t>(std::clamp<std::size_t>(
        (std::size_t{1} << 20) / (pixels * 4), 1, static_cast<std::size_t>(count)));
    // scratch belongs to the caller and is only resized, so a RowWriter reuses one buffer across
    // all its write() calls.
    scratch.resize(pixels * static_cast<std::size_t>(perRun));
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t rows = std::min(perRun, count - done);
        // rowAt is indexed from 0 for this call's own rows, not by file row. Only run.firstRow
        // adds first.
        for (std::int32_t r = 0; r < rows; ++r)
            RgbaToBgra(rowAt(done + r), pixels,
                       scratch.data() + static_cast<std::size_t>(r) * pixels);
        PixelRows run;
        // BmpWriter takes a run only where the writing stopped, so first must equal the number of
        // rows already written.
        run.firstRow = first + done;
        run.rows = rows;
        run.firstPixel = 0;
        run.pixels = width;
        run.data = scratch.data();
        // The scratch rows are packed without gaps, so the stride is exactly one row of pixels.
        run.stride = pixels;
        // A refused run ends the call at once; the writer keeps its first reason, and the caller's
        // Finish then abandons the output.
        if (!writer.Write(run)) return false;
        done += rows;
    }
    return true;
}

Picture Load(const py::object& path, bool wide) {
    const std::string file = PathArgument(path);
    BmpReader reader = OpenReader(file, wide);
    // The description is copied before the row stage, because the reader is consumed by it.
    Picture picture{reader.Description(), ByteArray()};
    const std::int32_t width = picture.description.width;
    const std::int32_t height = picture.description.height;
    picture.pixels = PixelArray(width, height);
    // Row 0 of the array is the picture's top row, the opposite of the stream's order.
    std::uint8_t* top = picture.pixels.mutable_data();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    LoadOutcome outcome;
    {
        const py::gil_scoped_release unlocked;
        // Each run straight into its rows of the array, the bottom row first: the one
        // pass over the picture's memory.
        outcome = reader.ReadPixelRows([&](PixelRows& run) {
            for (std::int32_t r = 0; r < run.rows; ++r) {
                // Stream row r lands in array row height - 1 - r. With height 100, the first run's
                // first row (firstRow 0) goes to array row 99.
                const auto y = static_cast<std::size_t>(height - 1 - (run.firstRow + r));
                // Rows the file does not hold (present == false) are copied like the others, so a
                // short file loads with white pixels of alpha 0 where its rows are missing.
                BgraToRgba(run.data + static_cast<std::size_t>(r) * run.stride,
                           static_cast<std::size_t>(run.pixels),
                           top + y * rowBytes + static_cast<std::size_t>(run.firstPixel) * 4);
            }
        });
    }
    // The row stage's outcomes (OutOfMemory, misuse) carry no errno, hence the 0.
    if (outcome != LoadOutcome::Loaded) Raise(RefusalOf(outcome, 0, file));
    return picture;
}

// The image's own pixels: no copy, unless asked for one or for another dtype.
py::object PictureArray(const Picture& picture, const py::object& dtype, const py::object& copy) {
    // A dtype, when given, takes precedence over copy: astype already yields a new array.
    if (!dtype.is_none()) return picture.pixels.attr("astype")(dtype);
    if (!copy.is_none() && copy.cast<bool>()) return picture.pixels.attr("copy")();
    // The image's own array is returned, so writes through numpy.asarray(image) change what save()
    // writes.
    return picture.pixels;
}

Picture FromArray(const py::object& object, std::int32_t depth, const py::object& palette) {
    const py::array given = BytesArgument(object, "the array");
    // Both layouts keep height and width as the first two axes; only the channel count differs.
    if (given.ndim() != 3 || (given.shape(2) != 4 && given.shape(2) != 3))
        throw py::value_error("the array must be height x width x 4 (RGBA) or x 3 (RGB)");
    const py::ssize_t height = given.shape(0);
    const py::ssize_t width = given.shape(1);
    // Size and depth are checked before the palette, so a bad depth is reported as such even when
    // a palette is also given.
    CheckPictureSize(width, height, depth);
    std::vector<PixelBGRA> colours;
    // Without a palette, PaletteFor supplies the standard one at indexed depths. A palette given
    // for 16, 24 or 32 bits raises ValueError in CheckPalette.
    if (!palette.is_none()) {
        colours = PaletteArgument(palette);
        CheckPalette(colours, depth);
    }
    Picture picture;
    picture.description.width = static_cast<std::int32_t>(width);
    picture.description.height = static_cast<std::int32_t>(height);
    picture.description.depth = depth;
    picture.description.palette = PaletteFor(depth, colours);
    // A new C-contiguous array, so the Image never shares memory with the caller's array.
    picture.pixels = ByteArray({height, width, py::ssize_t{4}});
    // NumPy copies, whatever the strides; three channels get alpha 0.
    const py::object all = py::reinterpret_borrow<py::object>(Py_Ellipsis);
    if (given.shape(2) == 4) {
        picture.pixels[all] = given;
    } else {
        picture.pixels[py::make_tuple(all, py::slice(0, 3, 1))] = given;
        // RGB input gets alpha 0, the value loaded pictures have at depths without alpha.
        picture.pixels[py::make_tuple(all, 3)] = 0;
    }
    return picture;
}

void SavePicture(const Picture& picture, const py::object& path, bool sync) {
    const std::string file = PathArgument(path);
    const BmpDescription& description = picture.description;
    // The data pointer and the row size are taken with the GIL held; the rows are then read from
    // this memory without it.
    const std::uint8_t* top = picture.pixels.data();
    const std::size_t rowBytes = static_cast<std::size_t>(description.width) * 4;
    bool saved;
    int error = 0;
    {
        const py::gil_scoped_release unlocked;
        BmpWriter writer;
        // errno is cleared so that the value captured after Open is Open's own reason, and not one
        // left over from an earlier call.
        errno = 0;
        saved = writer.Open(file.c_str(), DurabilityOf(sync));
        error = errno;
        if (saved) {
            std::vector<PixelBGRA> scratch;
            // File row r is the picture's row height - 1 - r.
            const auto rowAt = [&](std::int32_t r) {
                // File row r comes from array row height - 1 - r. With height 100, file row 0 is
                // array row 99, the bottom row.
                return top + static_cast<std::size_t>(description.height - 1 - r) * rowBytes;
            };
            const bool written =
                writer.Headers(description) &&
                WriteRgbaRows(writer, description.width, 0, description.height, rowAt, scratch);
            // Finish is on the left of && so it always runs, even after a failed write, and
            // abandons the output then. It also replaces error with its own errno.
            saved = writer.Finish(&error) && written;
        }
    }
    // Both failure paths reach the OSError here: Open's errno, or the one Finish reported.
    if (!saved) Raise(SystemFailure(error, file));
}

// ---- The corner job -------------------------------------------------------------------

struct CornerResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    // One of the three names RouteName gives, or "unknown".
    std::string route;
};

const char* RouteName(CornerRoute route) {
    switch (route) {
        case CornerRoute::ThroughImage:
            return "image";
        case CornerRoute::Streamed:
            return "streamed";
        case CornerRoute::Copied:
            return "copied";
    }
    // Reached only by a value outside the three enumerators; the switch has no default, so every
    // enumerator stays listed.
    return "unknown";
}

struct CornerPair {
    std::string source;
    std::string target;
};

// What became of one pair: done, or why not.
std::variant<CornerResult, Failure> Outcome(const CornerPair& pair, const CornerJobResult& done) {
    // A refusal of the source is checked first, so the source path, not the target, is named when
    // both steps failed.
    if (done.loadOutcome != LoadOutcome::Loaded) {
        Failure failure = RefusalOf(done.loadOutcome, done.loadError, pair.source);
        // The source's info header travels with the failure to the exception that reports it.
        failure.info = done.infoHeader;
        return failure;
    }
    // A save failure names the target path with the errno the job reported.
    if (!done.saved) return SystemFailure(done.saveError, pair.target);
    return CornerResult{done.width, done.height, done.bitDepth, RouteName(done.route)};
}

// Runs the job on one pair; done hears the complete result, now or when batch puts the
// output in place. Without the GIL.
void RunPair(const CornerPair& pair, Forms forms, Durability durability, CommitBatch* batch,
             const std::function<void(const CornerJobResult&)>& done) {
    CornerJobInput input;
    // The job keeps a pointer into pair.source, so the pair must outlive it. That includes a
    // result that waits for a batch.
    input.path = pair.source.c_str();
    input.forms = forms;
    CornerJobOutput output;
    // The target path is handed over as a callable that returns pair.target's characters, read
    // through the captured reference.
    output.path = [&pair]() { return pair.target.c_str(); };
    output.durability = durability;
    output.batch = batch;
    output.whenDone = done;
    const CornerJobResult result = RunCornerJob(std::move(input), output);
    // A result that waits for the batch is delivered by the batch later, through whenDone. Calling
    // done here only when not waiting means each pair is reported exactly once.
    if (!result.waiting) done(result);
}

CornerResult MaskCornersOne(const py::object& source, const py::object& target, bool sync,
                            bool strict) {
    // Both paths are converted with the GIL held, before any file is touched.
    const CornerPair pair{PathArgument(source), PathArgument(target)};
    // strict is the inverse of wide: mask_corners reads the wide forms unless strict=True.
    const Forms forms = ChooseForms(!strict);
    CornerJobResult result;
    {
        const py::gil_scoped_release unlocked;
        // With no batch, the single output is put in place before RunPair returns, so result is
        // filled when the GIL comes back.
        RunPair(pair, forms, DurabilityOf(sync), nullptr,
                [&result](const CornerJobResult& done) { result = done; });
    }
    auto outcome = Outcome(pair, result);
    if (auto* failure = std::get_if<Failure>(&outcome)) Raise(*failure);
    return std::get<CornerResult>(outcome);
}

py::list MaskCornersMany(const py::iterable& pairs, const py::object& jobs, bool sync,
                         bool strict) {
    std::vector<CornerPair> files;
    for (const py::handle item : pairs) {
        // Each item is turned into a tuple and must have exactly two elements; anything else
        // raises before any work starts.
        const py::tuple pair = py::tuple(py::reinterpret_borrow<py::object>(item));
        if (pair.size() != 2) throw py::value_error("each pair must be (source, destination)");
        // Every path is converted up front with the GIL held, so a path that cannot be converted
        // raises before any file is touched.
        files.push_back(CornerPair{PathArgument(pair[0]), PathArgument(pair[1])});
    }
    const Forms forms = ChooseForms(!strict);
    // hardware_concurrency() may report 0, hence at least one thread.
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (!jobs.is_none()) {
        const auto asked = jobs.cast<long long>();
        if (asked < 1) throw py::value_error("jobs must be at least 1");
        threads = static_cast<std::size_t>(asked);
    }
    // No more threads are started than there are pairs.
    threads = std::min(threads, files.size());

    // One slot per pair, made before the threads start, so each worker writes only its own index
    // and no lock is needed.
    std::vector<CornerJobResult> results(files.size());
    {
        const py::gil_scoped_release unlocked;
        // The outputs share their flushes: each waits, closed, until a batch of them goes
        // to the disk at once.
        std::unique_ptr<CommitBatch> batch;
        // A shared batch is made only when sync is asked and there is more than one file. Without
        // sync, each output goes in place on its own.
        if (sync && files.size() > 1) batch = std::make_unique<CommitBatch>();
        // Each fetch-add hands out one index, so every pair is taken exactly once, however many
        // threads draw from the counter.
        std::atomic<std::size_t> next{0};
        const auto work = [&]() {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                RunPair(files[i], forms, DurabilityOf(sync), batch.get(),
                        [&results, i](const CornerJobResult& done) { results[i] = done; });
            }
        };
        RunOnThreads(threads, work);
        // Flush runs after every thread has finished. It puts the waiting outputs in place and
        // fills their results, so the results are complete before the list below is built.
        if (batch) batch->Flush();
    }

    py::list outcomes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto outcome = Outcome(files[i], results[i]);
        if (auto* failure = std::get_if<Failure>(&outcome)) {
            // The exception object is appended, not raised, so one bad pair leaves the others'
            // results in the list.
            outcomes.append(ExceptionFor(*failure));
        } else {
            outcomes.append(py::cast(std::get<CornerResult>(outcome)));
        }
    }
    return outcomes;
}

// ---- The row stream -------------------------------------------------------------------

class RowReader {
  public:
    RowReader(const py::object& path, std::int32_t rowsPerBlock, bool wide) {
        // The count is checked before the file is opened, so a bad count opens nothing.
        if (rowsPerBlock < 1) throw py::value_error("rows must be at least 1");
        path_ = PathArgument(path);
        BmpReader reader = OpenReader(path_, wide);
        // The description is copied before the reader moves into RowBlocks, so the properties stay
        // readable after close().
        description_ = reader.Description();
        blocks_ = std::make_unique<RowBlocks>(std::move(reader), rowsPerBlock);
    }

    const BmpDescription& Description() const { return description_; }

    py::tuple Next() {
        // After close() or the end of the rows, blocks_ is null and every further next() stops at
        // once.
        if (!blocks_) throw py::stop_iteration();
        RowBlock block;
        RowBlocks::Next next;
        {
            const py::gil_scoped_release unlocked;
            // Take may wait for the reading thread, so it runs without the GIL.
            next = blocks_->Take(block);
        }
        if (next == RowBlocks::Next::End) {
            // The reading thread is stopped and the file closed before StopIteration reaches
            // Python.
            Close();
            throw py::stop_iteration();
        }
        if (next == RowBlocks::Next::OutOfMemory) {
            Close();
            Raise(RefusalOf(LoadOutcome::OutOfMemory, 0, path_));
        }
        const py::array array =
            ArrayOver(std::move(block.bytes), {block.rows, description_.width, py::ssize_t{4}});
        return py::make_tuple(block.first, array);
    }

    void Close() {
        // blocks_ is emptied while the GIL is held, so a next() that comes later sees null and
        // stops, instead of using a reader that is being torn down.
        std::unique_ptr<RowBlocks> blocks = std::move(blocks_);
        const py::gil_scoped_release unlocked;
        // The reset happens without the GIL, so waiting for the reading thread to stop does not
        // hold up other Python threads.
        blocks.reset();  // stops the reading thread
    }

  private:
    std::string path_;
    BmpDescription description_;
    std::unique_ptr<RowBlocks> blocks_;
};

class RowWriter {
  public:
    RowWriter(const py::object& path, py::ssize_t width, py::ssize_t height, std::int32_t depth,
              const py::object& palette, const py::object& resolution, bool sync) {
        // The size and palette are checked before the path is converted or the file opened, so a
        // ValueError leaves the target untouched.
        CheckPictureSize(width, height, depth);
        path_ = PathArgument(path);
        BmpDescription picture;
        picture.width = static_cast<std::int32_t>(width);
        picture.height = static_cast<std::int32_t>(height);
        picture.depth = depth;
        // Without a palette, the description's palette stays empty; at an indexed depth the writer
        // then writes the standard palette.
        if (!palette.is_none()) {
            std::vector<PixelBGRA> colours = PaletteArgument(palette);
            CheckPalette(colours, depth);
            picture.palette = PaletteFor(depth, colours);
        }
        // Without a resolution both fields stay 0, which stands for DefaultPelsPerMeter.
        if (!resolution.is_none()) {
            const auto [x, y] = resolution.cast<std::pair<std::int32_t, std::int32_t>>();
            picture.xPelsPerMeter = x;
            picture.yPelsPerMeter = y;
        }
        width_ = picture.width;
        height_ = picture.height;
        bool opened;
        int error = 0;
        {
            const py::gil_scoped_release unlocked;
            // errno is cleared and read right after Open, as in SavePicture, because Open leaves
            // its reason there.
            errno = 0;
            opened = writer_.Open(path_.c_str(), DurabilityOf(sync));
            error = errno;
            // A failed Headers leaves a half-written output; Finish abandons it and puts its errno
            // into error.
            if (opened && !writer_.Headers(picture)) {
                opened = false;
                writer_.Finish(&error);
            }
        }
        // open_ stays false on failure, although the object is never handed to Python then.
        if (!opened) Raise(SystemFailure(error, path_));
        open_ = true;
    }

    void Write(const py::object& object) {
        const py::array given = BytesArgument(object, "the rows");
        // A 2-D array is taken as a single row of width x 4.
        const bool oneRow = given.ndim() == 2;
        // The channel axis must be 4 and the axis before it the width. A 3-channel array is
        // refused here, unlike from_array.
        if ((given.ndim() != 3 && !oneRow) || given.shape(given.ndim() - 1) != 4 ||
            given.shape(given.ndim() - 2) != width_)
            throw py::value_error("rows must be an array of rows x " + std::to_string(width_) +
                                  " x 4 (RGBA), or one row of " + std::to_string(width_) + " x 4");
        const py::ssize_t rows = oneRow ? 1 : given.shape(0);
        // The shape is checked first, so a badly shaped array raises the shape error even on a
        // closed writer.
        if (!open_) throw py::value_error("the writer is closed");
        // A block that would pass the last row is refused before anything is written. With height
        // 10 and 8 rows written, a block of 3 rows raises, and the writer stays open.
        if (rows > height_ - written_)
            throw py::value_error("the picture has " + std::to_string(height_) + " rows; " +
                                  std::to_string(written_) + " are written already");
        // Any needed copy to C order is made with the GIL held, before it is released.
        const ByteArray array = Contiguous(given);
        const std::uint8_t* in = array.data();
        bool done = true;
        int error = 0;
        {
            const py::gil_scoped_release unlocked;
            // The mutex keeps write, close and abandon from touching the writer at once while the
            // GIL is released.
            const std::lock_guard lock(mutex_);
            // rows is at most height_ - written_ after the check above, so it fits int32.
            done = WriteRows(in, static_cast<std::int32_t>(rows));
            if (!done) {
                // After a failed write the writer is closed and the output abandoned. Later writes
                // raise "the writer is closed".
                open_ = false;
                writer_.Finish(&error);
            }
        }
        if (!done) Raise(SystemFailure(error, path_));
    }

    void Close() {
        if (!open_) return;
        open_ = false;
        // Completeness is decided before Finish, which abandons the output when rows are missing.
        const bool complete = written_ == height_;
        bool done;
        int error = 0;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard lock(mutex_);
            done = writer_.Finish(&error);
        }
        // Missing rows are reported as misuse before any system failure, because Finish also fails
        // when rows are missing.
        if (!complete) {
            Raise(Misuse(std::to_string(written_) + " of " + std::to_string(height_) +
                         " rows written: " + path_ + " is left as it was"));
        }
        if (!done) Raise(SystemFailure(error, path_));
    }

    // Leaves the target as it was (the with statement's way out of an exception).
    void Abandon() {
        if (!open_) return;
        open_ = false;
        const py::gil_scoped_release unlocked;
        const std::lock_guard lock(mutex_);
        // Replacing the writer destroys the unfinished one, which abandons its output, so the
        // target keeps what it had. No errno is raised on this path.
        writer_ = BmpWriter();
    }

    std::int32_t Written() const { return written_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

  private:
    bool WriteRows(const std::uint8_t* in, std::int32_t rows) {
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
        // rowAt counts from the block's first row, and WriteRgbaRows adds written_ to give the
        // file row.
        const auto rowAt = [&](std::int32_t r) {
            return in + static_cast<std::size_t>(r) * rowBytes;
        };
        if (!WriteRgbaRows(writer_, width_, written_, rows, rowAt, scratch_)) return false;
        // written_ advances only after every run of the block was taken, so rows_written never
        // counts a failed block.
        written_ += rows;
        return true;
    }

    std::string path_;
    BmpWriter writer_;
    // Guards writer_ and scratch_ during the calls that run without the GIL.
    std::mutex mutex_;
    // Reused by every block, so writing does not allocate a new buffer each time.
    std::vector<PixelBGRA> scratch_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // Rows written so far, counted from the bottom row; it is also the file row the next block
    // must start at.
    std::int32_t written_ = 0;
    // False before the headers are written and after close, abandon or a failed write.
    bool open_ = false;
};

// Returns the raw fields, so 0 comes back as 0 and not as 3780.
py::tuple ResolutionOf(std::int32_t x, std::int32_t y) {
    return py::make_tuple(x, y);
}

}  // namespace

}  // namespace vantrel::python

PYBIND11_MODULE(_native, module) {
    using namespace vantrel;
    using namespace vantrel::python;
    module.doc() = "The compiled part of vantrel_bmp; use the package vantrel_bmp.";
    // The classes are made under the package's name, so that help() and the signatures
    // say vantrel_bmp.Image, where users find it.
    const py::object ownName = module.attr("__name__");
    // Classes take their __module__ from the module's name at registration, so they report
    // vantrel_bmp.Image and the like.
    module.attr("__name__") = "vantrel_bmp";
    module.attr("__version__") = VANTREL_VERSION;
    // The exception class is added under the package name too, like the classes.
    AddBmpError(module);

    py::class_<Picture>(module, "Image", R"(A picture in memory, with the form it has in its file.

Made by load() or from_array(). numpy.asarray(image) is its pixels, without a copy: a
height x width x 4 array of uint8 in R, G, B, A order, top row first; change it and
save() writes the change. At depths without alpha (1, 4, 8, 16 and 24 bits) the fourth
channel is 0 as loaded, and not saved.)")
        .def_property_readonly(
            "width", [](const Picture& picture) { return picture.description.width; }, "Columns.")
        .def_property_readonly(
            "height", [](const Picture& picture) { return picture.description.height; }, "Rows.")
        .def_property_readonly(
            "depth", [](const Picture& picture) { return picture.description.depth; },
            "Bits per pixel of its file form: 1, 4, 8, 16, 24 or 32.")
        .def_property_readonly(
            "palette",
            [](const Picture& picture) { return PaletteArray(picture.description.palette); },
            "The colour table, an N x 4 uint8 array (R, G, B, A): 2**depth colours at 1, 4 and "
            "8 bits, none (0 x 4) at the other depths.")
        .def_property(
            "resolution",
            [](const Picture& picture) {
                return ResolutionOf(picture.description.xPelsPerMeter,
                                    picture.description.yPelsPerMeter);
            },
            [](Picture& picture, std::pair<std::int32_t, std::int32_t> resolution) {
                // The setter stores any int32 pair as given; 0 again stands for the default.
                picture.description.xPelsPerMeter = resolution.first;
                picture.description.yPelsPerMeter = resolution.second;
            },
            "(horizontal, vertical) in pixels per metre, as the file holds them; 0 stands for "
            "3780 (about 96 dpi).")
        .def("__array__", &PictureArray, py::arg("dtype") = py::none(),
             py::arg("copy") = py::none(),
             "The pixels: height x width x 4 uint8, RGBA, top row first; the image's own "
             "array unless a copy or another dtype is asked for.")
        .def("save", &SavePicture, py::arg("path"), py::kw_only(), py::arg("sync") = true,
             R"(Writes the picture as a BMP file of its own depth.

At 1, 4 and 8 bits each pixel is stored as the nearest palette colour, at 16 bits as
5-6-5. The file is written beside the target and renamed over it; with sync=True (the
default) it is on the disk when save returns. Raises OSError.)")
        .def("__repr__", [](const Picture& picture) {
            // Gives, for example, "<vantrel_bmp.Image 640 x 480, 24 bits>", with "bit" singular
            // only at depth 1.
            const BmpDescription& d = picture.description;
            return "<vantrel_bmp.Image " + std::to_string(d.width) + " x " +
                   std::to_string(d.height) + ", " + std::to_string(d.depth) +
                   (d.depth == 1 ? " bit>" : " bits>");
        });

    // wide defaults to False, unlike mask_corners, whose strict=False reads wide.
    module.def("load", &Load, py::arg("path"), py::kw_only(), py::arg("wide") = false,
               R"(Reads a BMP file into an Image.

path is a str, bytes or os.PathLike. Raises OSError (errno, strerror, filename) when the
file cannot be read, BmpError when the reader refuses it (the reason and a hint), and
MemoryError. wide=True also reads the forms that other programs commonly write (RLE,
32-bit and alpha masks, top-down rows, OS/2 and V2 to V5 headers, short colour tables);
the default reads only what the module reads.)");
    // depth defaults to 24, which has no palette; a palette given with it raises ValueError.
    module.def("from_array", &FromArray, py::arg("array"), py::arg("depth") = 24,
               py::arg("palette") = py::none(),
               R"(An Image from a height x width x 4 (RGBA) or x 3 (RGB) uint8 array, top row first.

depth is that of the file form save() writes: 1, 4, 8, 16, 24 or 32. At 1, 4 and 8 bits
the pixels are stored as the nearest palette colour; palette (N x 4 or N x 3 uint8, at
most 2**depth colours) replaces the first N colours of the standard palette.)");

    py::class_<CornerResult>(module, "CornerResult",
                             "What mask_corners did: the picture's size and depth, and the "
                             "route its rows took ('image', 'streamed' or 'copied').")
        .def_readonly("width", &CornerResult::width)
        .def_readonly("height", &CornerResult::height)
        .def_readonly("depth", &CornerResult::depth)
        .def_readonly("route", &CornerResult::route)
        .def("__repr__", [](const CornerResult& result) {
            // Gives, for example, "CornerResult(width=640, height=480, depth=24,
            // route='streamed')".
            return "CornerResult(width=" + std::to_string(result.width) +
                   ", height=" + std::to_string(result.height) +
                   ", depth=" + std::to_string(result.depth) + ", route='" + result.route + "')";
        });

    module.def("mask_corners", &MaskCornersOne, py::arg("src"), py::arg("dst"), py::kw_only(),
               py::arg("sync") = true, py::arg("strict") = false,
               R"(Paints a black triangle into each corner of src and writes the picture to dst.

The job of bmpcorners, with the same output bytes: the picture's depth and palette are
kept, and rows go from file to file without the whole picture in memory. dst may be
src. With sync=True (the default) dst is on the disk when the call returns. strict=True
reads only what the module reads; the default also reads the forms that other programs
commonly write, as the tool does. Returns a CornerResult; raises as load() and save() do.)");
    module.def("mask_corners_many", &MaskCornersMany, py::arg("pairs"), py::kw_only(),
               py::arg("jobs") = py::none(), py::arg("sync") = true, py::arg("strict") = false,
               R"(mask_corners on many (src, dst) pairs, jobs at a time (default: one per core).

The outputs share their flushes to the disk (one commit batch). Returns a list in the
order of pairs: for each, a CornerResult or the exception that mask_corners would
have raised (returned, not raised), so that one bad file does not stop the others.)");

    // No constructor is bound, so a RowReader can only be made by read_rows.
    py::class_<RowReader>(module, "RowReader",
                          R"(The rows of a BMP file, a block at a time (read_rows).

Iterating gives (first_row, array) pairs: array is n x width x 4, uint8, RGBA (n at
most the rows asked for, fewer where a block would pass 8 MiB, and in the last); the
blocks come in the file's order, bottom of the picture first, and first_row counts
from the bottom (0 is the picture's bottom row); within a block, row i is first_row + i.
One block is read at a time, in a thread of its own, while the caller works on the one
before.)")
        .def_property_readonly("width",
                               [](const RowReader& reader) { return reader.Description().width; })
        .def_property_readonly("height",
                               [](const RowReader& reader) { return reader.Description().height; })
        .def_property_readonly("depth",
                               [](const RowReader& reader) { return reader.Description().depth; })
        .def_property_readonly(
            "palette",
            [](const RowReader& reader) { return PaletteArray(reader.Description().palette); },
            "As Image.palette.")
        .def_property_readonly(
            "resolution",
            [](const RowReader& reader) {
                return ResolutionOf(reader.Description().xPelsPerMeter,
                                    reader.Description().yPelsPerMeter);
            },
            "As Image.resolution.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RowReader::Next)
        .def("close", &RowReader::Close, "Stops reading; the file is closed.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](RowReader& reader, const py::args&) { reader.Close(); });

    module.def(
        "read_rows",
        [](const py::object& path, std::int32_t rows, bool wide) {
            // The unique_ptr becomes the Python object's holder, so the reader, its thread and its
            // file live as long as the object.
            return std::make_unique<RowReader>(path, rows, wide);
        },
        py::arg("path"), py::arg("rows") = 256, py::kw_only(), py::arg("wide") = false,
        R"(Reads a BMP file as blocks of at most `rows` rows and 8 MiB: a RowReader.

The headers are read at once (errors as load()); the rows as the iteration goes, so
that a picture of any size takes a few blocks of memory.)");

    py::class_<RowWriter>(module, "RowWriter",
                          R"(Writes a BMP file block by block, bottom row first.

RowWriter(path, width, height, depth, *, palette=None, resolution=None, sync=True)
writes the headers; write(rows) takes the next rows, an array of n x width x 4 uint8
(RGBA) in the file's order as read_rows hands them out (or one row, width x 4); close()
puts the file in place once all height rows are written. Until then the target keeps
what it had, and so it does when the writer is dropped or the with block raises.)")
        .def(py::init<const py::object&, py::ssize_t, py::ssize_t, std::int32_t, const py::object&,
                      const py::object&, bool>(),
             py::arg("path"), py::arg("width"), py::arg("height"), py::arg("depth"), py::kw_only(),
             py::arg("palette") = py::none(), py::arg("resolution") = py::none(),
             py::arg("sync") = true)
        .def_property_readonly("width", &RowWriter::Width)
        .def_property_readonly("height", &RowWriter::Height)
        .def_property_readonly("rows_written", &RowWriter::Written)
        .def("write", &RowWriter::Write, py::arg("rows"))
        .def("close", &RowWriter::Close,
             "Puts the file in place; ValueError when rows are missing (the file is then "
             "abandoned), OSError when it cannot be written.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](RowWriter& writer, const py::object& type, const py::object&, const py::object&) {
                 // A clean exit puts the file in place and may raise for missing rows. An
                 // exception abandons the output, so the with block's own exception is the one
                 // that propagates.
                 if (type.is_none()) {
                     writer.Close();
                 } else {
                     writer.Abandon();
                 }
             });
    // The module's name is restored once the classes and functions are registered under the
    // package's name.
    module.attr("__name__") = ownName;
}
