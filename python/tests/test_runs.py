"""Runs of the module against orvalis-batch's files for the same arguments: the
trace and metrics of run(), and the markets, metrics, cells and picture of a World
stepped to the end, alone and in turns with another world."""

import numpy as np
import pytest

import orvalis
from conftest import columns_equal, png_pixels

# Still markets, moving ones, controls changed on the way (two on one frame, in
# their order), an odd picture size, 100 markets, a seed, and a run that stops.
RUNS = {
    "still": dict(frames=60, every=7),
    "moving": dict(frames=300, every=25, skalen=60, move=True),
    "changes": dict(frames=120, every=5, changes=[(10, "move", 1), (40, "skalen", 90), (40, "skalen", 3),
                                                  (41, "fahrt_kost", 55), (80, "prod_kost", 999),
                                                  (90, "move", 0)]),
    "odd size": dict(frames=80, every=3, width=123, height=77, markets=7, move=True, fahrt_kost=1),
    "100 markets": dict(frames=40, every=13, markets=100, move=True, width=300, height=200),
    "seed": dict(frames=150, every=10, seed=4294967295, move=True, skalen=150, prod_kost=1),
    "stops": dict(frames=5000, every=100, seed=7, move=True, skalen=120, stop_survivors=1),
}


@pytest.mark.parametrize("name", RUNS)
def test_run_gives_the_batch_tools_trace_and_metrics(name, batch):
    kwargs = RUNS[name]
    expected = batch(**kwargs)
    trace, metrics = orvalis.run(**kwargs)
    assert columns_equal(trace, expected["trace"])
    assert columns_equal(metrics, expected["metrics"])


def world_of(kwargs):
    params = {k: v for k, v in kwargs.items() if k not in ("frames", "every", "changes", "stop_survivors")}
    return orvalis.World(**params)


def step_to(world, kwargs, upto):
    """Steps the world from its frame to frame upto, with the run's changes."""
    for frame in range(world.frame + 1, upto + 1):
        changes = [(n, v) for f, n, v in kwargs.get("changes", ()) if f == frame]
        for n, v in changes:
            world.set(**{n: v})
        world.step(1)


def assert_world_ends_as_batch(world, expected):
    last = max(expected["trace"]["frame"])
    rows = [i for i, f in enumerate(expected["trace"]["frame"]) if f == last]
    markets = world.markets()
    for column in ("x", "y", "step_x", "step_y", "customers", "price"):
        assert np.array_equal(markets[column], [expected["trace"][column][i] for i in rows]), column
    assert world.metrics() == {k: v[-1] for k, v in expected["metrics"].items() if k != "frame"}
    assert np.array_equal(world.cells(), expected["cells"])
    assert np.array_equal(world.picture(), png_pixels(expected["png"]))


@pytest.mark.parametrize("name", ["still", "moving", "changes", "odd size", "100 markets", "seed"])
def test_a_stepped_world_ends_as_the_batch_run(name, batch):
    kwargs = RUNS[name]
    expected = batch(**{**kwargs, "every": 1})
    world = world_of(kwargs)
    # Looking at the world on the way changes nothing.
    step_to(world, kwargs, kwargs["frames"] // 2)
    world.picture(), world.cells(), world.markets()
    step_to(world, kwargs, kwargs["frames"])
    assert world.frame == kwargs["frames"]
    assert_world_ends_as_batch(world, expected)


def test_worlds_stepped_in_turns_give_what_each_gives_alone(batch):
    a, b = RUNS["moving"], RUNS["seed"]
    wa, wb = world_of(a), world_of(b)
    for frame in range(1, max(a["frames"], b["frames"]) + 1):
        for w, kwargs in ((wa, a), (wb, b)):
            if frame <= kwargs["frames"]:
                step_to(w, kwargs, frame)
    assert_world_ends_as_batch(wa, batch(**{**a, "every": 1}))
    assert_world_ends_as_batch(wb, batch(**{**b, "every": 1}))


def test_step_in_one_call_equals_step_by_step():
    one, many = orvalis.World(move=True, seed=3), orvalis.World(move=True, seed=3)
    assert one.step(500) == 500
    for _ in range(500):
        many.step()
    assert np.array_equal(one.picture(), many.picture())
    assert all(np.array_equal(one.markets()[k], many.markets()[k]) for k in one.markets())


def test_a_repeating_world_counts_its_frames_and_wakes_on_a_change(batch):
    w = orvalis.World()
    w.step(50)
    assert w.repeated and w.frame == 50
    w.step(10**12)
    assert w.frame == 50 + 10**12
    # A change is a frame of its own again, as in the batch tool.
    w2 = orvalis.World()
    w2.step(50)
    w2.set(skalen=90, move=True)
    w2.step(30)
    expected = batch(frames=80, changes=[(51, "skalen", 90), (51, "move", 1)])
    assert_world_ends_as_batch(w2, expected)
    assert not w2.repeated


def test_run_without_frames_is_the_set_up(batch):
    trace, metrics = orvalis.run(0)
    expected = batch(frames=0)
    assert columns_equal(trace, expected["trace"])
    assert len(metrics["frame"]) == 0
    w = orvalis.World()
    assert np.array_equal(w.picture(), png_pixels(expected["png"]))
    assert np.array_equal(w.cells(), expected["cells"])


def test_without_pandas_the_tables_are_dicts_of_numpy_arrays(monkeypatch, batch):
    monkeypatch.setattr(orvalis._tables, "_pandas", None)
    trace, metrics = orvalis.run(20, every=4, move=True)
    assert isinstance(trace, dict) and isinstance(metrics, dict)
    assert all(isinstance(v, np.ndarray) for v in (*trace.values(), *metrics.values()))
    expected = batch(frames=20, every=4, move=True)
    assert columns_equal(trace, expected["trace"]) and columns_equal(metrics, expected["metrics"])
