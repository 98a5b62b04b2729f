"""Every call that reads or writes a file lets other Python threads run meanwhile.

Each call reads from or writes into a FIFO that only this test's main thread serves: a
call that kept the GIL while it waits for the FIFO would hang the process, which
faulthandler then ends with the stacks.
"""

import faulthandler
import os
import threading

import numpy
import pytest

import vantrel_bmp

WATCHDOG_SECONDS = 60


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "fifo.bmp"
    os.mkfifo(path)
    faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True)
    yield str(path)
    faulthandler.cancel_dump_traceback_later()


def in_thread(call):
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except BaseException as error:  # noqa: B902 - handed to the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


def feed(path, data):
    with open(path, "wb") as f:
        f.write(data)


def drain(path):
    with open(path, "rb") as f:
        return f.read()


def finished(thread, outcome):
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


def test_reading_calls_wait_for_their_input_without_the_gil(picture, fifo, tmp_path):
    data = open(picture(24, 300, 200), "rb").read()
    reads = [
        lambda: numpy.asarray(vantrel_bmp.load(fifo)).shape,
        lambda: sum(block.shape[0] for _, block in vantrel_bmp.read_rows(fifo, rows=16)),
        lambda: vantrel_bmp.mask_corners(fifo, tmp_path / "out.bmp").height,
    ]
    for call, expected in zip(reads, [(200, 300, 4), 200, 200]):
        thread, outcome = in_thread(call)
        feed(fifo, data)
        assert finished(thread, outcome) == expected


def test_writing_calls_wait_for_their_reader_without_the_gil(fifo):
    pixels = numpy.zeros((200, 300, 4), numpy.uint8)
    image = vantrel_bmp.from_array(pixels)

    def write_rows():
        with vantrel_bmp.RowWriter(fifo, 300, 200, 24, sync=False) as writer:
            writer.write(pixels)

    for call in (lambda: image.save(fifo, sync=False), write_rows):
        thread, outcome = in_thread(call)
        written = drain(fifo)
        finished(thread, outcome)
        assert len(written) == 54 + 300 * 3 * 200
