"""read_rows and RowWriter: blocks in the file's order, and a large picture in little memory."""

import os
import subprocess
import sys
import textwrap

import numpy
import pytest

import vantrel_bmp
from conftest import DEPTHS, generate


@pytest.mark.parametrize("depth", DEPTHS)
def test_blocks_are_the_rows_bottom_first_and_write_the_file_back(picture, tmp_path, depth):
    path = picture(depth, 67, 29)
    whole = numpy.asarray(vantrel_bmp.load(path))
    reader = vantrel_bmp.read_rows(path, rows=8)
    assert (reader.width, reader.height, reader.depth) == (67, 29, depth)
    out = tmp_path / "copy.bmp"
    blocks = []
    with reader, vantrel_bmp.RowWriter(out, 67, 29, depth, palette=reader.palette if depth <= 8
                                       else None, resolution=reader.resolution) as writer:
        for first_row, block in reader:
            blocks.append((first_row, block.shape[0]))
            # Row i of the block is the picture's row first_row + i counted from the bottom.
            assert numpy.array_equal(block, whole[::-1][first_row:first_row + block.shape[0]])
            writer.write(block)
    assert blocks == [(0, 8), (8, 8), (16, 8), (24, 5)]
    image = vantrel_bmp.load(path)
    image.save(tmp_path / "saved.bmp")
    assert open(out, "rb").read() == open(tmp_path / "saved.bmp", "rb").read()


def test_a_row_longer_than_the_readers_buffer_comes_whole(tmp_path):
    # 60,000 pixels at 32 bits: 240,000 stored bytes, more than one piece of the reader.
    path = generate(tmp_path / "long.bmp", 32, 60000, 3)
    whole = numpy.asarray(vantrel_bmp.load(path))
    blocks = list(vantrel_bmp.read_rows(path, rows=2))
    assert [first for first, _ in blocks] == [0, 2]
    assert numpy.array_equal(numpy.concatenate([b for _, b in blocks])[::-1], whole)


def test_stopping_early_and_dropping_the_reader(picture):
    path = picture(24, 40, 100)
    for _ in range(20):
        reader = vantrel_bmp.read_rows(path, rows=10)
        next(reader)
        del reader  # the reading thread waits for the next request: it must be stopped
    reader = vantrel_bmp.read_rows(path, rows=10)
    reader.close()
    with pytest.raises(StopIteration):
        next(reader)


def test_a_writer_left_short_leaves_the_target_as_it_was(tmp_path):
    target = tmp_path / "kept.bmp"
    target.write_bytes(b"old")
    writer = vantrel_bmp.RowWriter(target, 5, 4, 24)
    writer.write(numpy.zeros((3, 5, 4), numpy.uint8))
    with pytest.raises(ValueError, match="3 of 4 rows"):
        writer.close()
    assert target.read_bytes() == b"old"
    with pytest.raises(RuntimeError):
        with vantrel_bmp.RowWriter(target, 5, 4, 24) as writer:
            writer.write(numpy.zeros((4, 5, 4), numpy.uint8))
            raise RuntimeError("the caller's own failure")
    assert target.read_bytes() == b"old"
    writer = vantrel_bmp.RowWriter(target, 5, 4, 24)
    for wrong in (numpy.zeros((5, 5, 4), numpy.uint8), numpy.zeros((1, 6, 4), numpy.uint8),
                  numpy.zeros((1, 5, 3), numpy.uint8)):
        with pytest.raises(ValueError):
            writer.write(wrong)
    writer.write(numpy.zeros((5, 4), numpy.uint8))  # one row
    assert writer.rows_written == 1


# Inverts a 16384-wide picture through the row stream in a process of its own, which
# reports its peak resident memory: VmHWM, its own since its exec (ru_maxrss would carry
# the peak of the pytest process it was forked from).
INVERT = textwrap.dedent("""
    import sys, vantrel_bmp
    source, target = sys.argv[1:3]
    with vantrel_bmp.read_rows(source) as rows, vantrel_bmp.RowWriter(
            target, rows.width, rows.height, rows.depth, sync=False) as out:
        for first_row, block in rows:
            block[..., :3] ^= 255
            out.write(block)
    with open("/proc/self/status") as status:
        print(next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:")))
""")


def test_inverting_a_large_picture_takes_a_few_blocks_of_memory(tmp_path):
    width, height = 16384, 4096  # 192 MiB stored, 256 MiB as an image
    source = generate(tmp_path / "large.bmp", 24, width, height)
    target = tmp_path / "inverted.bmp"
    result = subprocess.run([sys.executable, "-c", INVERT, source, str(target)],
                            stdout=subprocess.PIPE, check=True, text=True)
    peak = int(result.stdout)
    # The interpreter with NumPy (about 32 MiB), the block held and the block filled (8 MiB
    # each at most), a MiB of the writer.
    assert peak <= 64 << 20, "peak %.1f MiB" % (peak / 2**20)
    before = numpy.memmap(source, dtype=numpy.uint8, mode="r")
    after = numpy.memmap(target, dtype=numpy.uint8, mode="r")
    assert before.size == after.size
    assert numpy.array_equal(after[:54], before[:54])
    assert numpy.array_equal(after[54:], 255 - before[54:])
    del before, after
    os.remove(source)
