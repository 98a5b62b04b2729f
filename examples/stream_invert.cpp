// stream_invert: inverts the colours of a BMP picture of any size, keeping its depth,
// palette and resolution. It holds a few hundred KiB of the picture at a time, however
// large the picture: the rows stream from the reader through the loop into the writer.
//
//     stream_invert INPUT OUTPUT     (- is standard input or standard output)
//
// Exit status: 0 done, 1 the input cannot be read as a BMP picture, 2 usage, 3 the output
// cannot be written.
#include <vantrel/bitmap_image.h>
#include <vantrel/bmp_rows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

vantrel::PixelBGRA Inverted(vantrel::PixelBGRA pixel) {
    return {static_cast<std::uint8_t>(255 - pixel.blue),
            static_cast<std::uint8_t>(255 - pixel.green),
            static_cast<std::uint8_t>(255 - pixel.red), pixel.alpha};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_invert INPUT OUTPUT\n");
        return 2;
    }
    const std::string_view input = argv[1];
    const std::string_view output = argv[2];

    vantrel::BmpReader reader;
    const vantrel::LoadOutcome opened = input == "-" ? reader.Open(stdin) : reader.Open(argv[1]);
    if (opened != vantrel::LoadOutcome::Loaded) {
        std::fprintf(stderr, "stream_invert: %s: %s\n", argv[1],
                     vantrel::DescribeLoadOutcome(opened));
        return 1;
    }

    vantrel::BmpWriter writer;
    if (output == "-") {
        writer.Open(stdout);
    } else if (!writer.Open(argv[2])) {
        std::fprintf(stderr, "stream_invert: %s: %s\n", argv[2], std::strerror(errno));
        return 3;
    }
    writer.Headers(reader.Description());

    // Each run is a few whole rows, or a piece of a row too long for the buffer.
    const vantrel::LoadOutcome read = reader.ReadPixelRows([&](vantrel::PixelRows& run) {
        for (std::int32_t r = 0; r < run.rows; ++r) {
            vantrel::PixelBGRA* row = run.data + static_cast<std::size_t>(r) * run.stride;
            for (std::int32_t x = 0; x < run.pixels; ++x)
                row[x] = Inverted(row[x]);
        }
        writer.Write(run);
    });
    if (read != vantrel::LoadOutcome::Loaded) {
        std::fprintf(stderr, "stream_invert: %s: %s\n", argv[1],
                     vantrel::DescribeLoadOutcome(read));
        return 1;
    }
    int error = 0;
    if (!writer.Finish(&error)) {
        std::fprintf(stderr, "stream_invert: %s: %s\n", argv[2], std::strerror(error));
        return 3;
    }
    return 0;
}
