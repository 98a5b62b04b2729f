"""Shared fixtures: the build's tools and pictures made by the project's own generator.

ctest runs these with PYTHONPATH at the build tree's python/ folder and VANTREL_BUILD_DIR
at the build tree (tests/CMakeLists.txt).
"""

import os
import subprocess

import pytest

BUILD_DIR = os.environ.get("VANTREL_BUILD_DIR", "")
DEPTHS = (1, 4, 8, 16, 24, 32)


def tool(name):
    path = os.path.join(BUILD_DIR, name)
    if not os.path.exists(path):
        pytest.fail("%s not found: set VANTREL_BUILD_DIR to the build tree" % path)
    return path


def generate(path, depth, width, height):
    """A picture by bmpgen: every depth's colours, palette and padding."""
    subprocess.run([tool("bmpgen"), str(depth), str(width), str(height), str(path)], check=True)
    return str(path)


@pytest.fixture
def picture(tmp_path):
    """picture(depth, width=67, height=29): a generated picture's path. 67 columns leave
    padding at every depth."""

    def make(depth, width=67, height=29, name=None):
        return generate(tmp_path / (name or "in-%d-%dx%d.bmp" % (depth, width, height)),
                        depth, width, height)

    return make
