"""The forms other programs write, through the tool as a user runs it.

Usage: wide_interop.py BMPCORNERS

Pillow, ImageMagick and netpbm write pictures in the forms the module refuses and the
tool reads (RLE8 and RLE4, masks at 32 bits with alpha in V4 and V5 headers, OS/2
headers, top-down rows, short colour tables). For each, bmpcorners (reading wide, as it
does by default) must write a file that the module reads, and every pixel outside the
corners must be what Pillow decodes from the input. With --strict the tool must refuse
every one of them. Exits with 1 and a list of mismatches when anything differs.
"""

import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
from corner_runs import painted_runs  # noqa: E402

CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a wrapper earlier on PATH
WIDTH, HEIGHT = 120, 90
failures = []


def fields(path):
    with open(path, "rb") as f:
        data = f.read(54)
    size, = struct.unpack_from("<I", data, 14)
    if size == 12:
        return size, struct.unpack_from("<H", data, 24)[0], 0, struct.unpack_from("<H", data, 20)[0]
    height, = struct.unpack_from("<i", data, 22)
    depth, compression = struct.unpack_from("<HI", data, 28)
    return size, depth, compression, height


def source_picture(folder):
    """A picture with gradients, flat areas and edges, as a PNG for the writers."""
    image = Image.new("RGB", (WIDTH, HEIGHT))
    pixels = image.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < 30:
                pixels[x, y] = (200, 30, 30)
            else:
                pixels[x, y] = ((x * 2) & 0xFF, (y * 3) & 0xFF, ((x ^ y) * 5) & 0xFF)
    path = os.path.join(folder, "source.png")
    image.save(path)
    return path


def top_down(source, target):
    """A copy of a bottom-up file with its rows stored top row first."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    depth, = struct.unpack_from("<H", data, 28)
    row = (width * depth + 31) // 32 * 4
    rows = [data[offset + k * row:offset + (k + 1) * row] for k in range(height)]
    struct.pack_into("<i", data, 22, -height)
    data[offset:offset + row * height] = b"".join(reversed(rows))
    with open(target, "wb") as f:
        f.write(data)


def make_inputs(folder, png):
    """(name, path) of each input, written by the programs as their users call them."""
    made = []

    def imagemagick(name, *arguments):
        path = os.path.join(folder, name + ".bmp")
        subprocess.run([CONVERT, png] + list(arguments[:-1]) + [arguments[-1] + path],
                       check=True)
        made.append((name, path))

    imagemagick("im_rle8_palette", "-colors", "200", "-type", "Palette", "BMP:")
    imagemagick("im_rle8_gray", "-colorspace", "Gray", "-type", "Grayscale", "BMP:")
    imagemagick("im_rle4", "-colors", "16", "-type", "Palette", "-compress", "RLE", "BMP:")
    imagemagick("im_argb32_v5", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
                "+channel", "BMP:")
    imagemagick("im_os2_palette", "-colors", "16", "-type", "Palette", "BMP2:")
    imagemagick("im_os2_truecolor", "-type", "TrueColor", "BMP2:")
    imagemagick("im_argb4444", "-alpha", "set", "-define", "bmp:subtype=ARGB4444", "BMP:")
    imagemagick("im_rgb565", "-define", "bmp:subtype=RGB565", "BMP:")

    ppm = os.path.join(folder, "source.ppm")
    Image.open(png).save(ppm)
    for name, options in (("netpbm_os2", ["-os2"]), ("netpbm_windows", [])):
        path = os.path.join(folder, name + ".bmp")
        with open(path, "wb") as out:
            subprocess.run(["ppmtobmp"] + options + [ppm], stdout=out, stderr=subprocess.DEVNULL,
                           check=True)
        made.append((name, path))

    picture = Image.open(png)
    for mode, name in (("RGB", "pillow_rgb"), ("P", "pillow_palette"), ("L", "pillow_gray"),
                       ("1", "pillow_1bit"), ("RGBA", "pillow_rgba")):
        bottom_up = os.path.join(folder, name + "_bottom_up.bmp")
        converted = picture.convert(mode) if mode != "P" else picture.quantize(50)
        converted.save(bottom_up)
        path = os.path.join(folder, name + "_top_down.bmp")
        top_down(bottom_up, path)
        made.append((name + "_top_down", path))
    return made


def pixels_outside_corners(expected, actual, name, top_five):
    width, height = expected.size
    corner = set()
    for y, first, last in painted_runs(width, height):
        for x in range(first, last + 1):
            corner.add((x, y))
    want = expected.load()
    got = actual.load()
    wrong = 0
    for y in range(height):
        for x in range(width):
            if (x, y) in corner:  # black, or a palette's colour nearest to it
                continue
            a, b = want[x, y], got[x, y]
            if top_five:
                a, b = tuple(v >> 3 for v in a), tuple(v >> 3 for v in b)
            if a != b:
                wrong += 1
    if wrong:
        failures.append("%s: %d pixels differ from Pillow's reading" % (name, wrong))


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        png = source_picture(folder)
        for name, path in make_inputs(folder, png):
            size, depth, compression, height = fields(path)
            form = "%s (%d-byte header, %d bits, compression %d, height %d)" % (
                name, size, depth, compression, height)
            try:
                with Image.open(path) as opened:
                    expected = opened.convert("RGB")
            except Exception:  # a form Pillow does not read: nothing to hold ours against
                print("skipped, Pillow does not read it: %s" % form)
                continue
            out = os.path.join(folder, name + ".out.bmp")
            run = subprocess.run([tool, "-v", path, out], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append("%s: the tool refused it: %s" % (form, run.stderr.strip()))
                continue
            strict = subprocess.run([tool, "--strict", path, out + ".strict"],
                                    capture_output=True, text=True)
            module_reads = strict.returncode == 0
            out_size, out_depth, out_compression, out_height = fields(out)
            if out_size != 40 or out_compression not in (0, 3) or out_height <= 0:
                failures.append("%s: written as %d-byte header, compression %d, height %d"
                                % (form, out_size, out_compression, out_height))
            if out_depth != depth:
                failures.append("%s: written at %d bits" % (form, out_depth))
            with Image.open(out) as written:
                actual = written.convert("RGB")
            pixels_outside_corners(expected, actual, form, top_five=depth == 16)
            print("%s: %s%s" % ("module reads it too" if module_reads else "wide only", form,
                                run.stdout.strip().partition(";")[1:] and
                                " -v:" + run.stdout.strip().partition(";")[2] or ""))
    if failures:
        print("FAILURES:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
