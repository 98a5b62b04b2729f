"""BMP pictures from Python: load and save with NumPy arrays, the row stream, the corner job.

    import numpy, vantrel_bmp

    image = vantrel_bmp.load("in.bmp")            # an Image: width, height, depth, palette
    pixels = numpy.asarray(image)                  # height x width x 4, uint8, RGBA, top row first
    pixels[..., :3] ^= 255                         # the image's own pixels, no copy
    image.save("out.bmp")
    vantrel_bmp.from_array(pixels[::2, ::2], depth=8).save("small.bmp")

    vantrel_bmp.mask_corners("in.bmp", "out.bmp")  # the job of bmpcorners, file to file
    results = vantrel_bmp.mask_corners_many([("a.bmp", "out/a.bmp"), ("b.bmp", "out/b.bmp")])

    # A picture of any size in a few blocks of memory, bottom row first:
    with vantrel_bmp.read_rows("big.bmp") as rows, \\
            vantrel_bmp.RowWriter("inverted.bmp", rows.width, rows.height, 24) as out:
        for first_row, block in rows:
            block[..., :3] ^= 255
            out.write(block)

Errors: OSError (errno, strerror, filename) for the system's failures; BmpError, a
ValueError, for a file the reader refuses, with the reader's words and a hint;
MemoryError; ValueError and TypeError for wrong arguments. Every call that reads or
writes a file lets other Python threads run meanwhile.
"""

from ._native import (  # noqa: F401
    BmpError,
    CornerResult,
    Image,
    RowReader,
    RowWriter,
    __version__,
    from_array,
    load,
    mask_corners,
    mask_corners_many,
    read_rows,
)

__all__ = [
    "BmpError",
    "CornerResult",
    "Image",
    "RowReader",
    "RowWriter",
    "from_array",
    "load",
    "mask_corners",
    "mask_corners_many",
    "read_rows",
]

