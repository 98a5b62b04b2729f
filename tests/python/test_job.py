"""mask_corners and mask_corners_many against the tool, byte for byte."""

import os
import shutil
import subprocess

import pytest

import vantrel_bmp
from conftest import DEPTHS, tool


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_many_pairs_give_the_tools_bytes_and_one_outcome_each(picture, tmp_path):
    sources = [picture(depth, 97, 61) for depth in DEPTHS]
    sources.append(picture(8, 1, 1))
    sources.append(picture(24, 3000, 50))  # rows longer than a piece
    refused = tmp_path / "refused.bmp"
    refused.write_bytes(b"not a picture")
    missing = tmp_path / "missing.bmp"
    inputs = sources + [str(refused), str(missing)]
    by_tool, by_module = tmp_path / "tool", tmp_path / "module"
    by_tool.mkdir()
    by_module.mkdir()
    subprocess.run([tool("bmpcorners"), "-o", str(by_tool)] + inputs, stderr=subprocess.DEVNULL)

    pairs = [(path, by_module / os.path.basename(path)) for path in inputs]
    for jobs in (1, 3):
        outcomes = vantrel_bmp.mask_corners_many(pairs, jobs=jobs)
        assert len(outcomes) == len(pairs)
        for path, outcome in zip(sources, outcomes):
            name = os.path.basename(path)
            assert isinstance(outcome, vantrel_bmp.CornerResult), (name, outcome)
            assert read(by_module / name) == read(by_tool / name), name
        assert isinstance(outcomes[-2], vantrel_bmp.BmpError)
        assert outcomes[-2].outcome == "NotBmp"
        assert isinstance(outcomes[-1], FileNotFoundError)
        assert outcomes[-1].filename == str(missing)
        assert not os.path.exists(by_module / "refused.bmp")
        shutil.rmtree(by_module)
        by_module.mkdir()


@pytest.mark.parametrize("depth", DEPTHS)
def test_one_file_gives_the_tools_bytes(picture, tmp_path, depth):
    source = picture(depth, 90, 85)
    subprocess.run([tool("bmpcorners"), source, str(tmp_path / "tool.bmp")], check=True)
    result = vantrel_bmp.mask_corners(source, tmp_path / "module.bmp", sync=False)
    assert (result.width, result.height, result.depth) == (90, 85, depth)
    assert result.route in ("image", "streamed", "copied")
    assert read(tmp_path / "module.bmp") == read(tmp_path / "tool.bmp")
    # In place, as the tool's -i does.
    vantrel_bmp.mask_corners(source, source)
    assert read(source) == read(tmp_path / "tool.bmp")


def test_many_takes_no_pairs_and_refuses_bad_ones(tmp_path):
    assert vantrel_bmp.mask_corners_many([]) == []
    with pytest.raises(ValueError):
        vantrel_bmp.mask_corners_many([("a.bmp",)])
    with pytest.raises(ValueError):
        vantrel_bmp.mask_corners_many([("a.bmp", "b.bmp")], jobs=0)
