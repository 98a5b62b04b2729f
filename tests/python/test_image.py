"""Images as NumPy arrays: against Pillow and the file's own bytes, at every depth."""

import os
import struct

import numpy
import pytest
from PIL import Image as PilImage

import vantrel_bmp
from conftest import DEPTHS


def stored_rows(path):
    """The file's pixel rows as bytes, in file order, and its header fields we need."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    depth = struct.unpack_from("<H", data, 28)[0]
    stride = (width * depth + 31) // 32 * 4
    return [data[offset + r * stride: offset + (r + 1) * stride] for r in range(height)], depth


def pillow_rgb(path):
    with PilImage.open(path) as image:
        return numpy.asarray(image.convert("RGB"))


@pytest.mark.parametrize("depth", DEPTHS)
def test_load_matches_pillow_and_saves_the_same_bytes(picture, tmp_path, depth):
    path = picture(depth)
    image = vantrel_bmp.load(path)
    assert (image.width, image.height, image.depth) == (67, 29, depth)
    pixels = numpy.asarray(image)
    assert pixels.shape == (29, 67, 4) and pixels.dtype == numpy.uint8
    expected = pillow_rgb(path)
    if depth == 16:
        # Five bits a channel, widened to eight in each reader's own way.
        assert numpy.array_equal(pixels[..., :3] >> 3, expected >> 3)
    else:
        assert numpy.array_equal(pixels[..., :3], expected)
    if depth == 32:
        # Alpha is the fourth stored byte; Pillow drops it. The top row is the file's last.
        rows, _ = stored_rows(path)
        top = numpy.frombuffer(rows[-1][:67 * 4], dtype=numpy.uint8).reshape(67, 4)
        assert numpy.array_equal(pixels[0, :, 3], top[:, 3])
    # Pixels, palette and resolution through from_array save as the image itself does,
    # which is the file back, byte for byte, except at 16 bits: the file's 5-5-5 comes
    # back as 5-6-5.
    palette = image.palette if depth <= 8 else None
    copy = vantrel_bmp.from_array(pixels, depth=depth, palette=palette)
    copy.resolution = image.resolution
    copy.save(tmp_path / "copy.bmp")
    image.save(tmp_path / "saved.bmp")
    copied = open(tmp_path / "copy.bmp", "rb").read()
    assert copied == open(tmp_path / "saved.bmp", "rb").read()
    if depth != 16:
        assert copied == open(path, "rb").read()


@pytest.mark.parametrize("depth", (1, 4, 8))
def test_palette_is_the_files_colour_table_in_rgba(picture, depth):
    path = picture(depth)
    data = open(path, "rb").read()
    table = numpy.frombuffer(data, dtype=numpy.uint8, count=4 << depth, offset=54)
    palette = vantrel_bmp.load(path).palette
    assert palette.shape == (1 << depth, 4)
    assert numpy.array_equal(palette, table.reshape(-1, 4)[:, [2, 1, 0, 3]])


@pytest.mark.parametrize("mode, depth", [("RGB", 24), ("RGBA", 32), ("L", 8), ("P", 8), ("1", 1)])
def test_files_pillow_writes_load_as_pillow_reads_them(tmp_path, mode, depth):
    rng = numpy.random.default_rng(depth)
    pixels = rng.integers(0, 256, size=(23, 37, 4), dtype=numpy.uint8)
    picture = PilImage.fromarray(pixels, "RGBA").convert(mode)
    path = tmp_path / ("pillow-%s.bmp" % mode)
    picture.save(path)
    image = vantrel_bmp.load(path)
    assert image.depth == depth
    assert numpy.array_equal(numpy.asarray(image)[..., :3], pillow_rgb(path))


@pytest.mark.parametrize("depth", (24, 32, 8))
def test_arrays_saved_read_back_by_pillow(tmp_path, depth):
    rng = numpy.random.default_rng(7)
    if depth == 8:
        # Only colours of the palette, so that the nearest colour is the colour itself.
        palette = rng.integers(0, 256, size=(256, 4), dtype=numpy.uint8)
        palette[:, 3] = 0
        pixels = palette[rng.integers(0, 256, size=(19, 41))]
    else:
        palette = None
        pixels = rng.integers(0, 256, size=(19, 41, 4), dtype=numpy.uint8)
    path = tmp_path / "out.bmp"
    vantrel_bmp.from_array(pixels, depth=depth, palette=palette).save(path, sync=False)
    assert numpy.array_equal(pillow_rgb(path), pixels[..., :3])
    if depth == 32:
        with PilImage.open(path) as written:
            assert written.size == (41, 19)
        rows, _ = stored_rows(path)
        assert rows[-1][3::4][:41] == pixels[0, :, 3].tobytes()


def test_orientation_and_channel_order_in_the_file(tmp_path):
    """Row 0 of the array is the top: the file's last stored row. Channels are R, G, B, A
    in the array and B, G, R, A in the file."""
    pixels = numpy.zeros((2, 3, 4), dtype=numpy.uint8)
    pixels[0, 0] = (255, 0, 0, 10)  # top left: red
    pixels[1, 2] = (0, 0, 255, 20)  # bottom right: blue
    pixels[0, 2] = (0, 255, 0, 30)  # top right: green
    image = vantrel_bmp.from_array(pixels, depth=32)
    assert numpy.array_equal(numpy.asarray(image), pixels)
    image.save(tmp_path / "o.bmp", sync=False)
    rows, _ = stored_rows(tmp_path / "o.bmp")
    bottom, top = rows
    assert top[0:4] == bytes((0, 0, 255, 10))  # red as B, G, R, A
    assert top[8:12] == bytes((0, 255, 0, 30))
    assert bottom[8:12] == bytes((255, 0, 0, 20))  # blue


def test_three_channels_and_non_contiguous_arrays():
    rng = numpy.random.default_rng(3)
    pixels = rng.integers(0, 256, size=(9, 16, 4), dtype=numpy.uint8)
    # A view every other column: not contiguous, copied once on the way in.
    view = pixels[:, ::2]
    assert numpy.array_equal(numpy.asarray(vantrel_bmp.from_array(view)), view)
    rgb = numpy.asarray(vantrel_bmp.from_array(pixels[..., :3]))
    assert numpy.array_equal(rgb[..., :3], pixels[..., :3])
    assert not rgb[..., 3].any()


def test_the_array_is_the_images_own_and_from_array_copies(tmp_path):
    source = numpy.full((2, 3, 4), 200, dtype=numpy.uint8)
    image = vantrel_bmp.from_array(source)
    source[:] = 0  # the image took a copy
    pixels = numpy.asarray(image)
    assert (pixels == 200).all()
    # No copy: the same memory every time, and save writes what it holds now.
    assert numpy.shares_memory(pixels, numpy.asarray(image))
    pixels[0, 0] = (1, 2, 3, 0)
    image.save(tmp_path / "changed.bmp", sync=False)
    assert tuple(pillow_rgb(tmp_path / "changed.bmp")[0, 0]) == (1, 2, 3)
    # Asked for, a copy or another type.
    copy = image.__array__(copy=True)
    assert not numpy.shares_memory(copy, pixels)
    assert numpy.asarray(image, dtype=numpy.float32).dtype == numpy.float32


def test_resolution_and_repr(picture):
    image = vantrel_bmp.load(picture(1))
    assert image.resolution == (3780, 3780)
    image.resolution = (100, 200)
    assert image.resolution == (100, 200)
    assert repr(image) == "<vantrel_bmp.Image 67 x 29, 1 bit>"


@pytest.mark.parametrize("depth", (8, 24))
def test_a_file_cut_short_loads_with_its_missing_rows_white(picture, tmp_path, depth):
    path = picture(depth, 67, 29)
    whole = numpy.asarray(vantrel_bmp.load(path))
    rows, _ = stored_rows(path)
    data = open(path, "rb").read()
    cut = tmp_path / "cut.bmp"
    # Ten rows and a half: the half row and those above it are missing.
    cut.write_bytes(data[:len(data) - len(rows[0]) * 19 + len(rows[0]) // 2])
    pixels = numpy.asarray(vantrel_bmp.load(cut))
    assert numpy.array_equal(pixels[19:], whole[19:])
    assert (pixels[:19] == (255, 255, 255, 0)).all()


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_large_pictures_load_as_pillow_reads_them_and_their_memory_goes_back(picture):
    # 16 MiB of pixels: the module maps such arrays itself, and unmaps them when dropped.
    path = picture(24, 2048, 2048)
    pixels = numpy.asarray(vantrel_bmp.load(path))
    assert numpy.array_equal(pixels[..., :3], pillow_rgb(path))
    del pixels
    before = resident_bytes()
    for _ in range(30):
        image = vantrel_bmp.load(path)
        numpy.asarray(image)[0, 0, 0] = 1
        del image
    assert resident_bytes() - before < 64 << 20
