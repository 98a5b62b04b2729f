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
#include "pixel_order.h"
#include "python_failure.h"
#include "row_blocks.h"
#include "vantrel/bitmap_image.h"
#include "vantrel/bmp_rows.h"

namespace py = pybind11;

namespace vantrel::python {

namespace {

using ByteArray = py::array_t<std::uint8_t, py::array::c_style>;

// ---- Reading policy -------------------------------------------------------------------

// The forms a call reads: the strict ones that every BMP writer makes, or also the wide
// ones other programs write.
enum class Forms { Strict, Wide };

// This build's reader reads the strict forms only.
constexpr bool kWideFormsRead = false;

// The one place where a call's reading policy is chosen. insisted: the caller asked for
// the wide forms by name (load(wide=True)), and must not get less without hearing of it;
// mask_corners' default asks for them where the build reads them, as the tool does.
Forms ChooseForms(bool wide, bool insisted) {
    if (!wide) return Forms::Strict;
    if (kWideFormsRead) return Forms::Wide;
    if (insisted) throw py::value_error("wide reading is not available in this build");
    return Forms::Strict;
}

// The calls that take the policy, in one place: the reader takes it once it has one.
LoadOutcome LoadWith(BitmapImage& image, const std::string& path, Forms /*forms*/) {
    return image.LoadFile(path.c_str());
}
LoadOutcome OpenWith(BmpReader& reader, const std::string& path, Forms /*forms*/) {
    return reader.Open(path.c_str());
}

// ---- Arguments ------------------------------------------------------------------------

// A path as str, bytes or os.PathLike, as the system's bytes (os.fsencode).
std::string PathArgument(const py::object& path) {
    // Kept for the life of the process: a static py::object would be released after the
    // interpreter is gone.
    static const auto* fsencode = new py::object(py::module_::import("os").attr("fsencode"));
    return (*fsencode)(path).cast<std::string>();
}

Durability DurabilityOf(bool sync) {
    return sync ? Durability::Durable : Durability::NoSync;
}

// An unsigned 8-bit array, as it is: its shape is to be checked before Contiguous.
py::array BytesArgument(const py::handle& object, const char* what) {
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
    if (given.ndim() != 2 || (given.shape(1) != 4 && given.shape(1) != 3) || given.shape(0) > 256)
        throw py::value_error("palette must be an N x 4 (RGBA) or N x 3 (RGB) array, N <= 256");
    const ByteArray array = Contiguous(given);
    const auto channels = static_cast<std::size_t>(array.shape(1));
    std::vector<PixelBGRA> colours(static_cast<std::size_t>(array.shape(0)));
    const std::uint8_t* in = array.data();
    for (PixelBGRA& colour : colours) {
        colour = PixelBGRA{in[2], in[1], in[0], channels == 4 ? in[3] : std::uint8_t{0}};
        in += channels;
    }
    return colours;
}

py::array PaletteArray(const std::vector<PixelBGRA>& colours) {
    ByteArray array({static_cast<py::ssize_t>(colours.size()), py::ssize_t{4}});
    if (!colours.empty()) BgraToRgba(colours.data(), colours.size(), array.mutable_data());
    return array;
}

std::vector<PixelBGRA> PaletteOf(const BitmapImage& image) {
    std::vector<PixelBGRA> colours;
    if (!image.HasPalette()) return colours;
    colours.resize(static_cast<std::size_t>(image.PaletteSize()));
    for (std::size_t index = 0; index < colours.size(); ++index)
        colours[index] = image.PaletteEntry(static_cast<std::int32_t>(index));
    return colours;
}

// A picture of width × height at depth that a BMP file can hold, or a ValueError.
void CheckPictureSize(py::ssize_t width, py::ssize_t height, std::int32_t depth) {
    if (!IsSupportedDepth(depth))
        throw py::value_error("depth must be 1, 4, 8, 16, 24 or 32, not " + std::to_string(depth));
    if (width < 1 || height < 1)
        throw py::value_error("a picture has at least one row and one column");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MaxPixelCount ||
        width > INT32_MAX || height > INT32_MAX)
        throw py::value_error("a picture has at most 268,435,456 pixels");
}

void CheckPalette(const std::vector<PixelBGRA>& colours, std::int32_t depth) {
    if (!IsIndexedDepth(depth))
        throw py::value_error("only 1, 4 and 8-bit pictures have a palette");
    const std::size_t most = std::size_t{1} << depth;
    if (colours.empty() || colours.size() > most)
        throw py::value_error("a " + std::to_string(depth) + "-bit palette has 1 to " +
                              std::to_string(most) + " colours");
}

// ---- Image ----------------------------------------------------------------------------

BitmapImage Load(const py::object& path, bool wide) {
    const std::string file = PathArgument(path);
    const Forms forms = ChooseForms(wide, true);
    BitmapImage image;
    LoadOutcome outcome;
    int error;
    {
        const py::gil_scoped_release unlocked;
        errno = 0;
        outcome = LoadWith(image, file, forms);
        error = errno;
    }
    if (outcome != LoadOutcome::Loaded) Raise(RefusalOf(outcome, error, file));
    return image;
}

// H × W × 4, RGBA, top row first: the one copy, at memory speed.
py::array ImageArray(const BitmapImage& image, const py::object& dtype, const py::object& copy) {
    if (!copy.is_none() && !copy.cast<bool>())
        throw py::value_error("an Image's pixels become an array only as a copy (RGBA order)");
    ByteArray array({static_cast<py::ssize_t>(image.Height()),
                     static_cast<py::ssize_t>(image.Width()), py::ssize_t{4}});
    std::uint8_t* out = array.mutable_data();
    {
        const py::gil_scoped_release unlocked;
        BgraToRgba(
            image.Row(0),
            static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()),
            out);
    }
    if (!dtype.is_none()) return array.attr("astype")(dtype);
    return array;
}

BitmapImage FromArray(const py::object& object, std::int32_t depth, const py::object& palette) {
    const py::array given = BytesArgument(object, "the array");
    if (given.ndim() != 3 || (given.shape(2) != 4 && given.shape(2) != 3))
        throw py::value_error("the array must be height x width x 4 (RGBA) or x 3 (RGB)");
    const py::ssize_t height = given.shape(0);
    const py::ssize_t width = given.shape(1);
    CheckPictureSize(width, height, depth);
    const ByteArray array = Contiguous(given);
    std::vector<PixelBGRA> colours;
    if (!palette.is_none()) {
        colours = PaletteArgument(palette);
        CheckPalette(colours, depth);
    }
    BitmapImage image;
    image.ChangeBitDepth(depth);
    for (std::size_t index = 0; index < colours.size(); ++index)
        image.SetPaletteEntry(static_cast<std::int32_t>(index), colours[index]);
    const std::uint8_t* in = array.data();
    const bool rgba = array.shape(2) == 4;
    {
        const py::gil_scoped_release unlocked;
        if (!image.ResizeForOverwrite(static_cast<std::int32_t>(width),
                                      static_cast<std::int32_t>(height)))
            throw std::bad_alloc();
        const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        PixelBGRA* out = image.Row(0);
        if (rgba) {
            RgbaToBgra(in, count, out);
        } else {
            for (std::size_t i = 0; i < count; ++i, in += 3)
                out[i] = PixelBGRA{in[2], in[1], in[0], 0};
        }
    }
    return image;
}

void SaveImage(const BitmapImage& image, const py::object& path, bool sync) {
    const std::string file = PathArgument(path);
    bool saved;
    int error = 0;
    {
        const py::gil_scoped_release unlocked;
        // Save does not change the image; it is declared for a modifiable one.
        saved = const_cast<BitmapImage&>(image).Save(file.c_str(), &error, DurabilityOf(sync));
    }
    if (!saved) Raise(SystemFailure(error, file));
}

// ---- The corner job -------------------------------------------------------------------

struct CornerResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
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
    return "unknown";
}

struct CornerPair {
    std::string source;
    std::string target;
};

// What became of one pair: done, or why not.
std::variant<CornerResult, Failure> Outcome(const CornerPair& pair, const CornerJobResult& done) {
    if (done.loadOutcome != LoadOutcome::Loaded) {
        Failure failure = RefusalOf(done.loadOutcome, done.loadError, pair.source);
        failure.info = done.infoHeader;
        return failure;
    }
    if (!done.saved) return SystemFailure(done.saveError, pair.target);
    return CornerResult{done.width, done.height, done.bitDepth, RouteName(done.route)};
}

// Runs the job on one pair; done hears the complete result, now or when batch puts the
// output in place. Without the GIL.
void RunPair(const CornerPair& pair, Forms /*forms: the job takes it with the reader*/,
             Durability durability, CommitBatch* batch,
             const std::function<void(const CornerJobResult&)>& done) {
    CornerJobInput input;
    input.path = pair.source.c_str();
    CornerJobOutput output;
    output.path = [&pair]() { return pair.target.c_str(); };
    output.durability = durability;
    output.batch = batch;
    output.whenDone = done;
    const CornerJobResult result = RunCornerJob(std::move(input), output);
    if (!result.waiting) done(result);
}

CornerResult MaskCornersOne(const py::object& source, const py::object& target, bool sync,
                            bool strict) {
    const CornerPair pair{PathArgument(source), PathArgument(target)};
    const Forms forms = ChooseForms(!strict, false);
    CornerJobResult result;
    {
        const py::gil_scoped_release unlocked;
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
        const py::tuple pair = py::tuple(py::reinterpret_borrow<py::object>(item));
        if (pair.size() != 2) throw py::value_error("each pair must be (source, destination)");
        files.push_back(CornerPair{PathArgument(pair[0]), PathArgument(pair[1])});
    }
    const Forms forms = ChooseForms(!strict, false);
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (!jobs.is_none()) {
        const auto asked = jobs.cast<long long>();
        if (asked < 1) throw py::value_error("jobs must be at least 1");
        threads = static_cast<std::size_t>(asked);
    }
    threads = std::min(threads, files.size());

    std::vector<CornerJobResult> results(files.size());
    {
        const py::gil_scoped_release unlocked;
        // The outputs share their flushes: each waits, closed, until a batch of them goes
        // to the disk at once.
        std::unique_ptr<CommitBatch> batch;
        if (sync && files.size() > 1) batch = std::make_unique<CommitBatch>();
        std::atomic<std::size_t> next{0};
        const auto work = [&]() {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                RunPair(files[i], forms, DurabilityOf(sync), batch.get(),
                        [&results, i](const CornerJobResult& done) { results[i] = done; });
            }
        };
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for: the rest still get done
            }
        }
        work();
        helpers.clear();  // joins them
        if (batch) batch->Flush();
    }

    py::list outcomes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto outcome = Outcome(files[i], results[i]);
        if (auto* failure = std::get_if<Failure>(&outcome)) {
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
        if (rowsPerBlock < 1) throw py::value_error("rows must be at least 1");
        path_ = PathArgument(path);
        const Forms forms = ChooseForms(wide, true);
        BmpReader reader;
        LoadOutcome outcome;
        int error;
        {
            const py::gil_scoped_release unlocked;
            errno = 0;
            outcome = OpenWith(reader, path_, forms);
            error = errno;
        }
        if (outcome != LoadOutcome::Loaded) Raise(RefusalOf(outcome, error, path_));
        description_ = reader.Description();
        blocks_ = std::make_unique<RowBlocks>(std::move(reader), rowsPerBlock);
    }

    const BmpDescription& Description() const { return description_; }

    py::tuple Next() {
        if (!blocks_) throw py::stop_iteration();
        RowBlock block;
        RowBlocks::Next next;
        {
            const py::gil_scoped_release unlocked;
            next = blocks_->Take(block);
        }
        if (next == RowBlocks::Next::End) {
            Close();
            throw py::stop_iteration();
        }
        if (next == RowBlocks::Next::OutOfMemory) {
            Close();
            Raise(RefusalOf(LoadOutcome::OutOfMemory, 0, path_));
        }
        std::uint8_t* bytes = block.bytes.release();
        const py::capsule owner(bytes,
                                [](void* memory) { delete[] static_cast<std::uint8_t*>(memory); });
        const ByteArray array({static_cast<py::ssize_t>(block.rows),
                               static_cast<py::ssize_t>(description_.width), py::ssize_t{4}},
                              bytes, owner);
        return py::make_tuple(block.first, array);
    }

    void Close() {
        std::unique_ptr<RowBlocks> blocks = std::move(blocks_);
        const py::gil_scoped_release unlocked;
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
        CheckPictureSize(width, height, depth);
        path_ = PathArgument(path);
        BmpDescription picture;
        picture.width = static_cast<std::int32_t>(width);
        picture.height = static_cast<std::int32_t>(height);
        picture.depth = depth;
        if (!palette.is_none()) {
            std::vector<PixelBGRA> colours = PaletteArgument(palette);
            CheckPalette(colours, depth);
            // Colours the caller left out are the standard palette's, as for an Image.
            BitmapImage standard;
            standard.ChangeBitDepth(depth);
            picture.palette = PaletteOf(standard);
            std::copy(colours.begin(), colours.end(), picture.palette.begin());
        }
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
            errno = 0;
            opened = writer_.Open(path_.c_str(), DurabilityOf(sync));
            error = errno;
            if (opened && !writer_.Headers(picture)) {
                opened = false;
                writer_.Finish(&error);
            }
        }
        if (!opened) Raise(SystemFailure(error, path_));
        open_ = true;
    }

    void Write(const py::object& object) {
        const py::array given = BytesArgument(object, "the rows");
        const bool oneRow = given.ndim() == 2;
        if ((given.ndim() != 3 && !oneRow) || given.shape(given.ndim() - 1) != 4 ||
            given.shape(given.ndim() - 2) != width_)
            throw py::value_error("rows must be an array of rows x " + std::to_string(width_) +
                                  " x 4 (RGBA), or one row of " + std::to_string(width_) + " x 4");
        const py::ssize_t rows = oneRow ? 1 : given.shape(0);
        if (!open_) throw py::value_error("the writer is closed");
        if (rows > height_ - written_)
            throw py::value_error("the picture has " + std::to_string(height_) + " rows; " +
                                  std::to_string(written_) + " are written already");
        const ByteArray array = Contiguous(given);
        const std::uint8_t* in = array.data();
        bool done = true;
        int error = 0;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard lock(mutex_);
            done = WriteRows(in, static_cast<std::int32_t>(rows));
            if (!done) {
                open_ = false;
                writer_.Finish(&error);
            }
        }
        if (!done) Raise(SystemFailure(error, path_));
    }

    void Close() {
        if (!open_) return;
        open_ = false;
        const bool complete = written_ == height_;
        bool done;
        int error = 0;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard lock(mutex_);
            done = writer_.Finish(&error);
        }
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
        writer_ = BmpWriter();
    }

    std::int32_t Written() const { return written_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

  private:
    // rows × width RGBA pixels, in runs of about a MiB, so that the conversion's buffer
    // stays small whatever the block.
    bool WriteRows(const std::uint8_t* in, std::int32_t rows) {
        const auto width = static_cast<std::size_t>(width_);
        const std::int32_t perRun = static_cast<std::int32_t>(
            std::max<std::size_t>(1, (std::size_t{1} << 20) / (width * 4)));
        scratch_.resize(width * static_cast<std::size_t>(std::min(perRun, rows)));
        for (std::int32_t done = 0; done < rows;) {
            const std::int32_t count = std::min(perRun, rows - done);
            RgbaToBgra(in + static_cast<std::size_t>(done) * width * 4,
                       static_cast<std::size_t>(count) * width, scratch_.data());
            PixelRows run;
            run.firstRow = written_;
            run.rows = count;
            run.firstPixel = 0;
            run.pixels = width_;
            run.data = scratch_.data();
            run.stride = width;
            if (!writer_.Write(run)) return false;
            written_ += count;
            done += count;
        }
        return true;
    }

    std::string path_;
    BmpWriter writer_;
    std::mutex mutex_;
    std::vector<PixelBGRA> scratch_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t written_ = 0;
    bool open_ = false;
};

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
    module.attr("__name__") = "vantrel_bmp";
    module.attr("__version__") = VANTREL_VERSION;
    AddBmpError(module);

    py::class_<BitmapImage>(module, "Image",
                            R"(A picture in memory, with the form it has in its file.

Made by load() or from_array(). numpy.asarray(image) gives its pixels as a
height x width x 4 array of uint8 in R, G, B, A order, top row first (a copy: changing
it does not change the image). At depths without alpha (1, 4, 8, 16 and 24 bits) the
fourth channel is what the library holds there, 0.)")
        .def_property_readonly("width", &BitmapImage::Width, "Columns.")
        .def_property_readonly("height", &BitmapImage::Height, "Rows.")
        .def_property_readonly("depth", &BitmapImage::BitDepth,
                               "Bits per pixel of its file form: 1, 4, 8, 16, 24 or 32.")
        .def_property_readonly(
            "palette", [](const BitmapImage& image) { return PaletteArray(PaletteOf(image)); },
            "The colour table, an N x 4 uint8 array (R, G, B, A): 2**depth colours at 1, 4 and "
            "8 bits, none (0 x 4) at the other depths.")
        .def_property(
            "resolution",
            [](const BitmapImage& image) {
                return ResolutionOf(image.XPelsPerMeter(), image.YPelsPerMeter());
            },
            [](BitmapImage& image, std::pair<std::int32_t, std::int32_t> resolution) {
                image.SetPelsPerMeter(resolution.first, resolution.second);
            },
            "(horizontal, vertical) in pixels per metre, as the file holds them; 0 stands for "
            "3780 (about 96 dpi).")
        .def("__array__", &ImageArray, py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
             "The pixels as a new height x width x 4 uint8 array, RGBA, top row first.")
        .def("save", &SaveImage, py::arg("path"), py::kw_only(), py::arg("sync") = true,
             R"(Writes the picture as a BMP file of its own depth.

The file is written beside the target and renamed over it; with sync=True (the
default) it is on the disk when save returns. Raises OSError.)")
        .def("__repr__", [](const BitmapImage& image) {
            return "<vantrel_bmp.Image " + std::to_string(image.Width()) + " x " +
                   std::to_string(image.Height()) + ", " + std::to_string(image.BitDepth()) +
                   (image.BitDepth() == 1 ? " bit>" : " bits>");
        });

    module.def("load", &Load, py::arg("path"), py::kw_only(), py::arg("wide") = false,
               R"(Reads a BMP file into an Image.

path is a str, bytes or os.PathLike. Raises OSError (errno, strerror, filename) when the
file cannot be read, BmpError when the reader refuses it (the reason and a hint), and
MemoryError. wide=True asks for the wide forms, which not every build reads: such a
build raises ValueError.)");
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
reads only the strict forms; the default also reads the wide forms where this build
reads them, as the tool does. Returns a CornerResult; raises as load() and save() do.)");
    module.def("mask_corners_many", &MaskCornersMany, py::arg("pairs"), py::kw_only(),
               py::arg("jobs") = py::none(), py::arg("sync") = true, py::arg("strict") = false,
               R"(mask_corners on many (src, dst) pairs, jobs at a time (default: one per core).

The outputs share their flushes to the disk (one commit batch). Returns a list in the
order of pairs: for each, a CornerResult or the exception that mask_corners would
have raised (returned, not raised), so that one bad file does not stop the others.)");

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
                 if (type.is_none()) {
                     writer.Close();
                 } else {
                     writer.Abandon();
                 }
             });
    module.attr("__name__") = ownName;
}
