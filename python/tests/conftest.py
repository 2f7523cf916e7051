"""What the module's tests share: the tools the module is compared with, and
their outputs read back."""

import csv
import os
import subprocess

import numpy as np
import pytest

BATCH = os.environ.get("ORVALIS_BATCH", "orvalis-batch")
SWEEP = os.environ.get("ORVALIS_SWEEP", "orvalis-sweep")
EXAMPLES = os.environ.get("ORVALIS_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))

# The reals of the tools' tables; every other column holds whole numbers.
REALS = {"step_x", "step_y", "price", "top_share", "hhi", "mean_price"}


def read_table(path):
    """A CSV file of a tool as a dict of columns: ints, or the floats the text reads
    back as (the tools write each real in the shortest form that does)."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return {name: [float(r[i]) if name in REALS else int(r[i]) for r in body] for i, name in enumerate(header)}


def batch_args(frames, every=1, changes=(), stop_survivors=None, **params):
    """orvalis-batch's command line for the module's run() arguments."""
    args = ["--frames", str(frames), "--every", str(every)]
    for name, value in params.items():
        if name == "move":
            args += ["--move"] if value else []
        else:
            args += ["--" + name.replace("_", "-"), str(value)]
    for frame, name, value in changes:
        args += ["--change", f"{frame}:{name.replace('_', '-')}={int(value)}"]
    if stop_survivors is not None:
        args += ["--stop-survivors", str(stop_survivors)]
    return args


@pytest.fixture
def batch(tmp_path):
    """Runs orvalis-batch with the module's arguments; the trace, metrics and cells
    as columns and the picture as the PNG's file path."""

    def run(**kwargs):
        out = {k: str(tmp_path / f"out.{k}") for k in ("trace", "metrics", "cells", "png")}
        args = batch_args(**kwargs)
        for k, path in out.items():
            args += ["--" + k, path]
        subprocess.run([BATCH, *args], check=True, capture_output=True)
        with open(out["cells"]) as f:
            cells = np.array([[int(v) for v in line.split(",")] for line in f.read().splitlines()])
        return {"trace": read_table(out["trace"]), "metrics": read_table(out["metrics"]), "cells": cells,
                "png": out["png"]}

    return run


def png_pixels(path):
    """The RGB pixels of a PNG as a (height, width, 3) uint8 array."""
    from PIL import Image

    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


def columns_equal(table, expected):
    """Whether a table of the module (DataFrame or dict of arrays) holds exactly the
    columns, in order, and values of a tool's table."""
    names = list(table.keys()) if isinstance(table, dict) else list(table.columns)
    assert names == list(expected)
    for name, values in expected.items():
        got = np.asarray(table[name])
        assert got.dtype.kind == ("f" if name in REALS else "i"), name
        want = np.array(values, dtype=got.dtype)
        assert got.shape == want.shape, name
        assert np.array_equal(got, want), name
    return True
