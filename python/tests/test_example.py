"""The example script runs and draws its picture."""

import os
import subprocess
import sys

from conftest import EXAMPLES, png_pixels


def test_the_shares_example_writes_its_png(tmp_path):
    out = tmp_path / "shares.png"
    result = subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", "shares.py"), str(out),
                             "--frames", "300"], capture_output=True, text=True, env=os.environ)
    assert result.returncode == 0, result.stderr
    assert "300 frames" in result.stdout
    pixels = png_pixels(out)
    assert pixels.shape[0] > 300 and pixels.shape[1] > 1000
    assert len({tuple(p) for p in pixels[::7, ::7].reshape(-1, 3)}) > 20  # more than a blank page
