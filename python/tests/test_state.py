"""Saved states of the module and of orvalis-batch: the same bytes for the same run,
each going on from the other's files exactly, and bad files refused with the
reader's reason."""

import os
import subprocess
import warnings
import zlib

import pytest

import orvalis
from conftest import BATCH, batch_args

# Still markets, moving ones, controls changed on the way, an odd size, 100 markets.
RUNS = {
    "still": dict(frames=60),
    "moving": dict(frames=120, skalen=60, move=True, seed=9),
    "changes": dict(frames=90, changes=[(10, "move", 1), (40, "skalen", 90), (41, "fahrt_kost", 55),
                                        (70, "move", 0)]),
    "odd size": dict(frames=50, width=123, height=77, markets=7, move=True, fahrt_kost=1),
    "100 markets": dict(frames=30, markets=100, move=True, width=300, height=200, seed=4294967295),
}


def tool(*args):
    return subprocess.run([BATCH, *map(str, args)], capture_output=True, text=True)


def tool_state(path, *args):
    """The bytes orvalis-batch saves at path after a run with args."""
    done = tool(*args, "--save-state", path)
    assert done.returncode == 0, done.stderr
    with open(path, "rb") as f:
        return f.read()


def saved(world, path):
    world.save_state(path)
    with open(path, "rb") as f:
        return f.read()


def step_to(world, last, changes=()):
    """Steps world to frame last, each change made before its frame."""
    for frame, name, value in sorted(changes, key=lambda c: c[0]):
        if world.frame < frame <= last:
            world.step(frame - 1 - world.frame)
            world.set(**{name: value})
    world.step(last - world.frame)
    return world


def params_of(run):
    return {k: v for k, v in run.items() if k not in ("frames", "changes")}


def change_args(changes, first, last):
    return [a for f, n, v in changes if first < f <= last for a in ("--change", f"{f}:{n.replace('_', '-')}={int(v)}")]


@pytest.mark.parametrize("name", RUNS)
def test_the_module_saves_the_batch_tools_bytes_and_each_goes_on_from_the_others(name, tmp_path):
    run = RUNS[name]
    changes = run.get("changes", [])
    half, frames = run["frames"] // 2, run["frames"]
    first = step_to(orvalis.World(**params_of(run)), half, changes)
    at_half = saved(first, tmp_path / "py-half.state")
    assert at_half == tool_state(tmp_path / "tool-half.state", *batch_args(half, changes=[
        c for c in changes if c[0] <= half], **params_of(run)))

    rest = change_args(changes, half, frames)
    # The tool goes on from the module's state, the module from the tool's, and the
    # first world on unsaved: all three end in the same bytes.
    by_tool = tool_state(tmp_path / "tool-end.state", "--load-state", tmp_path / "py-half.state",
                         "--frames", frames - half, *rest)
    loaded = step_to(orvalis.World.load_state(tmp_path / "tool-half.state"), frames, changes)
    assert loaded.frame == frames
    assert saved(loaded, tmp_path / "py-end.state") == by_tool
    assert saved(step_to(first, frames, changes), tmp_path / "unsaved-end.state") == by_tool


def test_loaded_worlds_own_their_random_source(tmp_path):
    start = tmp_path / "start.state"
    tool_state(start, "--frames", 30, "--move", "--skalen", 60, "--seed", 5)
    alone = tool_state(tmp_path / "alone.state", "--load-state", start, "--frames", 40)
    a, b = orvalis.World.load_state(start), orvalis.World.load_state(start)
    other = orvalis.World(move=True, seed=77)
    for _ in range(8):
        for w in (a, other, b):
            w.step(5)
    assert saved(a, tmp_path / "a.state") == alone
    assert saved(b, tmp_path / "b.state") == alone
    assert (a.width, a.height, a.frame) == (770, 450, 70)


def test_a_control_moved_after_the_last_frame_is_saved_as_moved(tmp_path):
    w = orvalis.World(markets=4, width=120, height=80)
    w.step(200)
    assert w.repeated
    w.set(skalen=120)
    moved = tmp_path / "moved.state"
    w.save_state(moved)
    expected = tool_state(tmp_path / "whole.state", "--frames", 230, "--markets", 4, "--width", 120,
                          "--height", 80, "--change", "201:skalen=120")
    assert tool_state(tmp_path / "tool.state", "--load-state", moved, "--frames", 30) == expected
    assert saved(step_to(orvalis.World.load_state(moved), 230), tmp_path / "loaded.state") == expected
    assert saved(step_to(w, 230), tmp_path / "py.state") == expected


def test_a_seed_forks_a_loaded_world_as_the_tools_seed_does(tmp_path):
    start = tmp_path / "start.state"
    tool_state(start, "--frames", 25, "--move", "--seed", 3)
    fork = orvalis.World.load_state(start, seed=12345)
    assert fork.seed == 12345 and fork.frame == 25
    fork.step(30)
    expected = tool_state(tmp_path / "fork.state", "--load-state", start, "--frames", 30, "--seed", 12345)
    assert saved(fork, tmp_path / "py.state") == expected
    assert expected != tool_state(tmp_path / "on.state", "--load-state", start, "--frames", 30)
    with pytest.raises(ValueError, match=r"^seed: -1 is out of range"):
        orvalis.World.load_state(start, seed=-1)


def damaged(good):
    flipped = bytearray(good)
    flipped[len(good) // 2] ^= 0x10
    newer = bytearray(good)
    newer[8] = good[8] + 1  # one past the version this program writes
    return {"truncated": good[:-9], "flipped byte": bytes(flipped), "foreign": b"not a state at all" * 4,
            "newer version": bytes(newer), "empty": b""}


@pytest.fixture(scope="module")
def good_state(tmp_path_factory):
    path = tmp_path_factory.mktemp("good") / "good.state"
    return tool_state(path, "--frames", 10, "--markets", 3, "--width", 64, "--height", 40)


@pytest.mark.parametrize("kind", ["truncated", "flipped byte", "foreign", "newer version", "empty"])
def test_a_bad_file_raises_value_error_with_the_readers_reason(kind, good_state, tmp_path):
    path = tmp_path / "bad.state"
    path.write_bytes(damaged(good_state)[kind])
    refused = tool("--load-state", path, "--frames", 1)
    assert refused.returncode == 2
    prefix = f"orvalis-batch: --load-state '{path}': "
    assert refused.stderr.startswith(prefix) and refused.stderr.count("\n") == 1
    with pytest.raises(ValueError) as e:
        orvalis.World.load_state(path)
    assert str(e.value) == f"{path}: {refused.stderr[len(prefix):-1]}"


def test_a_file_that_cannot_be_read_raises_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        orvalis.World.load_state(tmp_path / "missing.state")
    with pytest.raises(IsADirectoryError):
        orvalis.World.load_state(tmp_path)


def test_saving_replaces_a_file_whole_and_a_failure_raises_os_error(tmp_path, monkeypatch):
    w = orvalis.World(markets=3, width=64, height=40)
    w.step(5)
    path = tmp_path / "w.state"
    path.write_bytes(b"old")
    first = saved(w, path)
    assert first[:8] == b"ORVSTATE" and os.listdir(tmp_path) == ["w.state"]
    with pytest.raises(OSError, match="No such file or directory"):
        w.save_state(tmp_path / "no-such-dir" / "w.state")
    assert os.listdir(tmp_path) == ["w.state"]
    # "-" is a file of that name, not standard output.
    monkeypatch.chdir(tmp_path)
    w.save_state("-")
    assert (tmp_path / "-").read_bytes() == first


def test_the_arithmetic_is_the_one_the_tools_show():
    a = orvalis.arithmetic()
    assert set(a) == {"fingerprint", "processor", "library", "reference", "is_reference", "line"}
    assert a["is_reference"] == (a["fingerprint"] == a["reference"])
    version = tool("--version")
    assert version.returncode == 0
    assert version.stdout.splitlines()[1] == a["line"]
    assert a["line"].startswith("arithmetic " + a["fingerprint"] + ", ")


def another_arithmetics_state(tmp_path):
    """A state saved here, and the same with another machine's fingerprint; this
    machine's fingerprint."""
    world = orvalis.World(width=64, height=48, move=True, skalen=60)
    world.step(10)
    data = bytearray(saved(world, tmp_path / "here.state"))
    here = orvalis.arithmetic()["fingerprint"]
    # The last section holds the saving machine's fingerprint; another one, resealed.
    assert data[-20:-16] == b"ARTH" and data[-8:] == int(here, 16).to_bytes(8, "little")
    data[-8:] = (0x0123456789ABCDEF).to_bytes(8, "little")
    data[24:28] = zlib.crc32(bytes(data[32:])).to_bytes(4, "little")
    (tmp_path / "other.state").write_bytes(bytes(data))
    return here


def test_a_state_of_another_arithmetic_loads_with_a_warning_and_goes_on(tmp_path):
    here = another_arithmetics_state(tmp_path)
    with pytest.warns(RuntimeWarning, match=f"another arithmetic \\(fingerprint 0123456789abcdef, this machine's {here}\\)"):
        other = orvalis.World.load_state(tmp_path / "other.state")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        same = orvalis.World.load_state(tmp_path / "here.state")
    other.step(5)
    same.step(5)
    for name, values in same.markets().items():
        assert (other.markets()[name] == values).all(), name


def test_a_sweep_from_a_state_of_another_arithmetic_warns_and_runs(tmp_path):
    another_arithmetics_state(tmp_path)
    tables = []
    for name in ("here", "other"):
        experiment = tmp_path / f"{name}.toml"
        experiment.write_text(f'start = "{tmp_path / (name + ".state")}"\nframes = 5\n[parameters]\nseed = [1, 2]\n')
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            tables.append(orvalis.sweep(str(experiment)))
        notices = [str(w.message) for w in said if issubclass(w.category, RuntimeWarning)]
        if name == "here":
            assert notices == []
        else:
            assert len(notices) == 1, notices
            assert notices[0].startswith("start: saved on a machine of another arithmetic (fingerprint 0123456789abcdef")
    assert tables[0].equals(tables[1])

