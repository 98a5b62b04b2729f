"""examples/dask_batch.py on 2 local worker processes over 200 pictures."""

import os
import shutil
import subprocess
import sys

import vantrel_bmp
from conftest import generate, tool

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "dask_batch.py")


def test_every_picture_masked_and_every_failure_reported(tmp_path):
    source = tmp_path / "in"
    (source / "sub").mkdir(parents=True)
    first = generate(source / "p000.bmp", 24, 64, 48)
    for i in range(1, 199):
        shutil.copyfile(first, source / ("p%03d.bmp" % i))
    shutil.copyfile(first, source / "sub" / "p199.bmp")
    (source / "sub" / "broken.bmp").write_bytes(b"BM" + bytes(10))
    expected = tmp_path / "expected.bmp"
    subprocess.run([tool("bmpcorners"), first, str(expected)], check=True)

    target = tmp_path / "out"
    result = subprocess.run([sys.executable, EXAMPLE, str(source), str(target), "--workers", "2",
                             "--chunk", "25", "--no-sync"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=120)
    assert result.returncode == 1, result.stderr
    assert "200 of 201 pictures done" in result.stdout
    broken = str(source / "sub" / "broken.bmp")
    failures = [line for line in result.stderr.splitlines() if line.startswith(broken + ": ")]
    assert len(failures) == 1 and "BmpError" in failures[0], result.stderr
    outputs = sorted(os.listdir(target)) + ["sub/" + name for name in os.listdir(target / "sub")]
    assert len(outputs) == 201  # 200 pictures and the folder sub
    reference = expected.read_bytes()
    for i in range(199):
        assert (target / ("p%03d.bmp" % i)).read_bytes() == reference
    assert (target / "sub" / "p199.bmp").read_bytes() == reference
    assert not (target / "sub" / "broken.bmp").exists()
    assert vantrel_bmp.load(target / "p000.bmp").depth == 24
