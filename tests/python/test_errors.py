"""Every kind of failure, as the exception a Python user expects."""

import errno
import os
import struct

import numpy
import pytest

import vantrel_bmp


def patched(source, target, offset, fmt, value):
    data = bytearray(open(source, "rb").read())
    struct.pack_into(fmt, data, offset, value)
    open(target, "wb").write(bytes(data))
    return str(target)


# name, how the file is made from a 24-bit picture, the (strict) reader's outcome.
REFUSALS = [
    ("not-bmp", lambda src, dst: open(dst, "wb").write(b"GIF89a" + bytes(100)) and str(dst),
     "NotBmp"),
    ("truncated", lambda src, dst: open(dst, "wb").write(open(src, "rb").read()[:20]) and str(dst),
     "HeaderTruncated"),
    ("top-down", lambda src, dst: patched(src, dst, 22, "<i", -29), "TopDown"),
    ("rle8", lambda src, dst: patched(src, dst, 30, "<I", 1), "UnsupportedCompression"),
    ("depth-2", lambda src, dst: patched(src, dst, 28, "<H", 2), "UnsupportedDepth"),
    ("os2-header", lambda src, dst: patched(src, dst, 14, "<I", 12), "UnsupportedHeader"),
]


@pytest.mark.parametrize("name, make, outcome", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_are_bmp_errors_with_words_and_hint(picture, tmp_path, name, make, outcome):
    path = make(picture(24), tmp_path / (name + ".bmp"))
    calls = [lambda: vantrel_bmp.load(path),
             lambda: vantrel_bmp.read_rows(path),
             lambda: vantrel_bmp.mask_corners(path, tmp_path / "out.bmp", strict=True)]
    for call in calls:
        with pytest.raises(vantrel_bmp.BmpError) as caught:
            call()
        error = caught.value
        assert isinstance(error, ValueError)
        assert error.outcome == outcome
        assert error.filename == path
        assert error.reason and error.reason in str(error)
        assert error.hint and error.hint in str(error)
    assert not os.path.exists(tmp_path / "out.bmp")


def test_system_errors_are_os_errors_with_errno_and_filename(picture, tmp_path):
    missing = str(tmp_path / "missing.bmp")
    source = picture(8)
    no_folder = str(tmp_path / "no-such-folder" / "out.bmp")
    image = vantrel_bmp.load(source)
    cases = [
        (lambda: vantrel_bmp.load(missing), FileNotFoundError, errno.ENOENT, missing),
        (lambda: vantrel_bmp.load(str(tmp_path)), IsADirectoryError, errno.EISDIR, str(tmp_path)),
        (lambda: vantrel_bmp.read_rows(missing), FileNotFoundError, errno.ENOENT, missing),
        (lambda: image.save(no_folder), FileNotFoundError, errno.ENOENT, no_folder),
        (lambda: vantrel_bmp.mask_corners(missing, tmp_path / "o.bmp"), FileNotFoundError,
         errno.ENOENT, missing),
        (lambda: vantrel_bmp.mask_corners(source, no_folder), FileNotFoundError, errno.ENOENT,
         no_folder),
        (lambda: vantrel_bmp.RowWriter(no_folder, 4, 4, 24), FileNotFoundError, errno.ENOENT,
         no_folder),
    ]
    for call, kind, number, filename in cases:
        with pytest.raises(kind) as caught:
            call()
        assert caught.value.errno == number
        assert caught.value.strerror == os.strerror(number)
        assert caught.value.filename == filename


def test_paths_as_bytes_and_path_objects(picture, tmp_path):
    source = picture(4)
    assert vantrel_bmp.load(os.fsencode(source)).depth == 4
    assert vantrel_bmp.load(tmp_path / os.path.basename(source)).depth == 4
    missing = os.fsencode(str(tmp_path / "caf\xe9.bmp"))
    with pytest.raises(FileNotFoundError) as caught:
        vantrel_bmp.load(missing)
    assert caught.value.filename == os.fsdecode(missing)
    with pytest.raises(TypeError):
        vantrel_bmp.load(42)


def top_down(source, target):
    """The same picture stored top row first (negative height), which only wide reads."""
    data = bytearray(open(source, "rb").read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    row = (width * 3 + 3) // 4 * 4
    rows = [data[offset + i * row:offset + (i + 1) * row] for i in range(height)]
    data[offset:offset + height * row] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    open(target, "wb").write(bytes(data))
    return str(target)


def test_wide_reading_takes_what_strict_refuses(picture, tmp_path):
    from PIL import Image as PilImage

    flipped = top_down(picture(24), tmp_path / "top-down.bmp")
    with pytest.raises(vantrel_bmp.BmpError):
        vantrel_bmp.load(flipped)
    with pytest.raises(vantrel_bmp.BmpError):
        vantrel_bmp.mask_corners(flipped, str(tmp_path / "strict.bmp"), strict=True)
    pixels = numpy.asarray(vantrel_bmp.load(flipped, wide=True))
    expected = numpy.asarray(PilImage.open(flipped).convert("RGB"))
    assert (pixels[:, :, :3] == expected).all()
    rows = [block for _, block in vantrel_bmp.read_rows(flipped, wide=True)]
    assert (numpy.concatenate(rows)[::-1, :, :3] == expected).all()
    result = vantrel_bmp.mask_corners(flipped, str(tmp_path / "wide.bmp"))
    assert (result.width, result.height, result.depth) == (67, 29, 24)


BAD_ARRAYS = [
    (numpy.zeros((2, 2, 4), dtype=numpy.float32), {}, TypeError),
    (numpy.zeros((2, 2), dtype=numpy.uint8), {}, ValueError),
    (numpy.zeros((2, 2, 5), dtype=numpy.uint8), {}, ValueError),
    (numpy.zeros((0, 2, 4), dtype=numpy.uint8), {}, ValueError),
    (numpy.zeros((2, 2, 4), dtype=numpy.uint8), {"depth": 2}, ValueError),
    (numpy.zeros((2, 2, 4), dtype=numpy.uint8), {"depth": 24,
                                                 "palette": numpy.zeros((2, 4), numpy.uint8)},
     ValueError),
    (numpy.zeros((2, 2, 4), dtype=numpy.uint8), {"depth": 1,
                                                 "palette": numpy.zeros((3, 4), numpy.uint8)},
     ValueError),
]


@pytest.mark.parametrize("array, keywords, kind", BAD_ARRAYS)
def test_arrays_no_bmp_can_hold(array, keywords, kind):
    with pytest.raises(kind):
        vantrel_bmp.from_array(array, **keywords)


def test_a_picture_above_the_pixel_cap_is_refused_before_any_allocation():
    # A broadcast view: 2**28 + 16384 pixels that take no memory.
    huge = numpy.broadcast_to(numpy.zeros(4, numpy.uint8), (16385, 16384, 4))
    with pytest.raises(ValueError, match="268,435,456"):
        vantrel_bmp.from_array(huge)
    with pytest.raises(ValueError):
        vantrel_bmp.RowWriter("never.bmp", 16385, 16384, 24)
