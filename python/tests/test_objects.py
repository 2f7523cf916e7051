"""A World as Python users expect of an object: copies that are worlds of their
own, pickles (the saved state's bytes) that go to other processes and come back
exact, a picture for Jupyter; the package's version; progress of long calls."""

import copy
import importlib.metadata
import io
import multiprocessing
import pickle

import numpy as np
import pytest

import orvalis
from orvalis import _progress


def same_world(a, b):
    """Whether two worlds stand exactly alike: frame, controls, markets, cells, picture."""
    return (a.frame == b.frame and a.controls() == b.controls()
            and all(np.array_equal(a.markets()[k], b.markets()[k]) for k in a.markets())
            and np.array_equal(a.cells(), b.cells()) and np.array_equal(a.picture(), b.picture()))


@pytest.mark.parametrize("make,keeps_seed", [
    (copy.copy, True), (copy.deepcopy, True), (lambda w: pickle.loads(pickle.dumps(w)), True),
    # As a loaded state: its seed is the random source's state at loading.
    (lambda w: orvalis.World.from_state_bytes(w.state_bytes()), False),
])
def test_a_copy_is_a_world_of_its_own_that_goes_on_exactly(make, keeps_seed):
    original = orvalis.World(width=200, height=160, markets=6, seed=3, skalen=70, move=True)
    original.step(40)
    original.set(fahrt_kost=30)  # moved since the last frame: the copy has it moved too
    twin = make(original)
    assert twin is not original and same_world(twin, original)
    assert (twin.width, twin.height) == (original.width, original.height)
    assert (twin.seed == original.seed) == keeps_seed
    twin.step(25)
    assert original.frame == 40  # stepping the copy leaves the original alone
    original.step(25)
    assert same_world(twin, original)


def _stepped(world):
    world.step(30)
    return world


def test_worlds_go_to_worker_processes_and_come_back_exact():
    worlds = [orvalis.World(width=160, height=120, seed=s, skalen=60, move=True) for s in (1, 2, 3)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        back = pool.map(_stepped, worlds)
    for world, returned in zip(worlds, back):
        world.step(30)
        assert same_world(world, returned)


def test_the_picture_for_jupyter_is_the_batch_tools_png(batch):
    kwargs = dict(frames=20, width=160, height=120, skalen=60, move=True)
    out = batch(**kwargs)
    w = orvalis.World(width=160, height=120, skalen=60, move=True)
    w.step(20)
    with open(out["png"], "rb") as f:
        assert w._repr_png_() == f.read()


def test_the_version_is_the_tools_and_the_packages_metadata():
    assert orvalis.__version__ == importlib.metadata.version("orvalis")
    assert orvalis.__version__.count(".") == 2


def test_progress_line_counts_rate_and_time_left():
    out = io.StringIO()
    shown = _progress.Progress(1000, "frames", stream=out, use_tqdm=False)
    shown(250)
    assert shown.line(2.0) == "250 of 1000 frames, 125 frames/s, 6 s left"
    shown.close(1000)
    text = out.getvalue()
    assert text.startswith("\r250 of 1000 frames") and text.endswith("\x1b[K\n")
    assert "\r1000 of 1000 frames" in text


@pytest.mark.parametrize("call", [
    lambda p: orvalis.World(width=96, height=64, move=True).step(300, progress=p),
    lambda p: orvalis.run(300, every=100, width=96, height=64, move=True, progress=p),
    lambda p: orvalis.sweep({"frames": 200, "parameters": {"width": 96, "height": 64, "move": True,
                                                           "seed": [1, 2, 3]}}, jobs=2, progress=p),
])
def test_long_calls_show_their_progress_and_give_the_same_results(call, capsys, monkeypatch):
    monkeypatch.setattr(_progress, "_tqdm", None)  # the plain line, whether tqdm is installed or not
    quiet = call(False)
    assert capsys.readouterr().err == ""
    shown = call(True)
    err = capsys.readouterr().err
    assert err.endswith("\x1b[K\n") and " frames" in err
    last = err.rstrip("\n").split("\r")[-1]
    done, _, total = last.split(" frames")[0].partition(" of ")
    assert done == total  # the end is shown
    if isinstance(quiet, tuple):
        quiet, shown = quiet[0], shown[0]
    if isinstance(quiet, int):
        assert quiet == shown
    else:
        assert all(np.array_equal(np.asarray(quiet[k]), np.asarray(shown[k])) for k in quiet.keys())


def test_a_progress_callback_that_raises_stops_the_sweep():
    def told(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        orvalis._core.sweep_table("frames = 2000\n[parameters]\nmove = true\nseed = [1, 2, 3, 4]\n", "e", 1,
                                  False, told)


def test_progress_is_a_tqdm_bar_where_tqdm_is_installed(capsys):
    pytest.importorskip("tqdm")
    assert orvalis.World(width=96, height=64, move=True).step(300, progress=True) == 300
    err = capsys.readouterr().err
    assert "300/300" in err and "frames" in err
