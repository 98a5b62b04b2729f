"""The Python rows of make bench: each call timed alone inside its process (not the
interpreter's start or the imports). Run with Debian's /usr/bin/python3 and PYTHONPATH at
the build's python/ folder.

`python_calls.py array vantrel|opencv|pillow IN`: the picture as a NumPy array
(numpy.asarray(vantrel_bmp.load(IN)), cv2.imread(IN), numpy.asarray(PIL.Image.open(IN)));
prints the milliseconds.
`python_calls.py mask IN OUT`: vantrel_bmp.mask_corners(IN, OUT, sync=False); prints ms.
`python_calls.py mask-many LIST OUT_FOLDER`: mask_corners_many on the files named in LIST
(one a line) into OUT_FOLDER, durably; prints ms, fails on any failed file.
`python_calls.py invert IN OUT`: IN inverted into OUT through read_rows and RowWriter
(not flushed); prints ms.
"""

import os
import sys
import time


def array(tool, source):
    import numpy

    if tool == "vantrel":
        import vantrel_bmp

        start = time.perf_counter()
        pixels = numpy.asarray(vantrel_bmp.load(source))
    elif tool == "opencv":
        import cv2

        start = time.perf_counter()
        pixels = cv2.imread(source, cv2.IMREAD_UNCHANGED)
    else:
        from PIL import Image

        start = time.perf_counter()
        pixels = numpy.asarray(Image.open(source))
    seconds = time.perf_counter() - start
    assert pixels.shape[:2] and pixels.size > 0
    return seconds


def mask(source, target):
    import vantrel_bmp

    start = time.perf_counter()
    vantrel_bmp.mask_corners(source, target, sync=False)
    return time.perf_counter() - start


def mask_many(listing, folder):
    import vantrel_bmp

    with open(listing) as f:
        sources = f.read().split("\n")
    pairs = [(path, os.path.join(folder, os.path.basename(path))) for path in sources if path]
    start = time.perf_counter()
    outcomes = vantrel_bmp.mask_corners_many(pairs)
    seconds = time.perf_counter() - start
    failed = [outcome for outcome in outcomes if isinstance(outcome, BaseException)]
    if failed:
        raise SystemExit("%d files failed, the first: %s" % (len(failed), failed[0]))
    return seconds


def invert(source, target):
    import vantrel_bmp

    start = time.perf_counter()
    with vantrel_bmp.read_rows(source) as rows, vantrel_bmp.RowWriter(
            target, rows.width, rows.height, rows.depth, sync=False) as out:
        for _, block in rows:
            block[..., :3] ^= 255
            out.write(block)
    return time.perf_counter() - start


CALLS = {"array": array, "mask": mask, "mask-many": mask_many, "invert": invert}

if __name__ == "__main__":
    print("%.3f" % (1000 * CALLS[sys.argv[1]](*sys.argv[2:])))
