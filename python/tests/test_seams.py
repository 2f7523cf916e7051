"""What one front end refuses, every front end refuses: the same bad inputs given
to orvalis-batch, orvalis-sweep and the module, each refused with the same reason
and no file changed; and experiment files of valid TOML tricks, read alike by
orvalis-sweep --dry-run and orvalis.sweep."""

import os
import random
import resource
import struct
import subprocess
import sys
import zlib

import pytest

import orvalis
from conftest import BATCH, SWEEP

FRAMES_MAX = 2**62


def tool(exe, *args, cwd=None):
    return subprocess.run([exe, *map(str, args)], capture_output=True, text=True, cwd=cwd)


@pytest.fixture()
def state(tmp_path):
    """A small state saved by orvalis-batch: its path and its bytes."""
    path = tmp_path / "s.state"
    done = tool(BATCH, "--frames", 2, "--width", 40, "--height", 24, "--save-state", path)
    assert done.returncode == 0, done.stderr
    return path, path.read_bytes()


def sections(data):
    """Each section's tag and where its payload starts, in order."""
    at, out = 32, {}
    while at + 12 <= len(data):
        tag, size = data[at:at + 4].decode(), struct.unpack_from("<Q", data, at + 4)[0]
        out[tag] = at + 12
        at += 12 + size
    return out


def patched(data, edits):
    """The state with each (tag, offset, 8-byte value) written in, its checksum made good."""
    out, where = bytearray(data), sections(data)
    for tag, offset, value in edits:
        struct.pack_into("<q" if value < 0 else "<Q", out, where[tag] + offset, value)
    struct.pack_into("<I", out, 24, zlib.crc32(bytes(out[32:])))
    return bytes(out)


PROG_FRAME = 4 + len("0.1.0")  # after the version's length and text

# States a careless or hostile writer could leave: each refused by every reader
# with the same reason, before anything it claims is allocated.
BAD_STATES = {
    "frame past 2^62": ([("PROG", PROG_FRAME, FRAMES_MAX + 1)],
                        "corrupted: frame 4611686018427387905 is beyond the last frame number"),
    "frame at the end of 64 bits": ([("PROG", PROG_FRAME, 2**63 - 1)],
                                    "corrupted: frame 9223372036854775807 is beyond the last frame number"),
    "a 256 MiB past in a few hundred bytes": ([("PROG", PROG_FRAME, 10**9), ("HIST", 1, 256 << 20)],
                                              "corrupted: section HIST claims 268435456 bytes, more than its"),
}


@pytest.mark.parametrize("kind", BAD_STATES)
def test_a_bad_state_is_refused_alike_by_every_front_end(kind, state, tmp_path):
    path, good = state
    edits, says = BAD_STATES[kind]
    bad = tmp_path / "bad.state"
    bad.write_bytes(patched(good, edits))
    batch = tool(BATCH, "--load-state", bad, "--frames", 1, "--save-state", tmp_path / "out.state")
    assert batch.returncode == 2 and batch.stderr.startswith(f"orvalis-batch: --load-state '{bad}': {says}")
    assert batch.stderr.count("\n") == 1
    (tmp_path / "exp.toml").write_text(f'frames = 1\nstart = "{bad}"\n')
    sweep = tool(SWEEP, "exp.toml", "--out", "t.csv", cwd=tmp_path)
    assert sweep.returncode == 2 and f"start: '{bad}': {says}" in sweep.stderr, sweep.stderr
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(ValueError) as e:
        orvalis.World.load_state(bad)
    assert str(e.value).startswith(f"{bad}: {says}")
    with pytest.raises(ValueError) as e:
        orvalis.sweep(tmp_path / "exp.toml")
    assert f"start: '{bad}': {says}" in str(e.value)
    # Nothing was allocated for what the file claims (ru_maxrss is in KiB).
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 64 << 10
    assert sorted(os.listdir(tmp_path)) == ["bad.state", "exp.toml", "s.state"]
    assert path.read_bytes() == good


def test_a_name_with_a_nul_byte_is_refused_by_every_front_end(state, tmp_path, monkeypatch):
    path, good = state
    cut = str(path) + "\0junk"
    world = orvalis.World(markets=2, width=16, height=16)
    precious = tmp_path / "precious.csv"
    precious.write_text("months of work")
    nul = "holds a NUL byte, which no file name can hold"
    for call, name in [(lambda: world.save_state(str(precious) + "\0.state"), "save_state"),
                       (lambda: orvalis.World.load_state(cut), "load_state"),
                       (lambda: orvalis.sweep(str(tmp_path / "exp.toml") + "\0x"), "sweep")]:
        with pytest.raises(ValueError, match=f"^{name}: '.*\\\\x00.*' {nul}$"):
            call()
    (tmp_path / "exp.toml").write_text('frames = 1\nstart = "s.state\\u0000junk"\n')
    sweep = tool(SWEEP, "exp.toml", "--out", "t.csv", cwd=tmp_path)
    says = f"exp.toml:2:9: start: 's.state\\x00junk' {nul}"
    assert sweep.returncode == 2 and sweep.stderr == f"orvalis-sweep: {says}\n"
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as e:
        orvalis.sweep("exp.toml")
    assert str(e.value) == says
    assert precious.read_text() == "months of work"
    assert sorted(os.listdir(tmp_path)) == ["exp.toml", "precious.csv", "s.state"]
    assert path.read_bytes() == good


def test_frame_counts_are_bounded_alike_and_a_world_at_the_bound_is_loaded_everywhere(tmp_path):
    bound = f"allowed: a whole number from 0 to {FRAMES_MAX}"
    assert bound in tool(BATCH, "--frames", FRAMES_MAX + 1).stderr
    (tmp_path / "exp.toml").write_text(f"frames = {FRAMES_MAX + 1}\n")
    assert f"frames: {FRAMES_MAX + 1} is out of range" in tool(SWEEP, tmp_path / "exp.toml", "--dry-run").stderr
    for call in (lambda: orvalis.run(FRAMES_MAX + 1), lambda: orvalis.World().step(FRAMES_MAX + 1),
                 lambda: orvalis.run(5, every=FRAMES_MAX + 1)):
        with pytest.raises(ValueError, match=r"is out of range; allowed: a whole number from [01] to 4611686018427387904 \(2\^62"):
            call()
    # A still world goes to the last frame number at once, and no further.
    world = orvalis.World(markets=1, width=16, height=16)
    assert world.step(FRAMES_MAX) == FRAMES_MAX
    with pytest.raises(ValueError, match=f"^frames: 1 frames after the world's frame {FRAMES_MAX} go beyond the last "
                                         f"frame number, {FRAMES_MAX} \\(2\\^62\\); allowed: at most 0 frames$"):
        world.step(1)
    assert world.frame == FRAMES_MAX
    saved = tmp_path / "end.state"
    world.save_state(saved)
    assert orvalis.World.load_state(saved).frame == FRAMES_MAX
    loaded = tool(BATCH, "--load-state", saved, "--frames", 0, "--metrics", "-")
    assert loaded.returncode == 0, loaded.stderr
    beyond = tool(BATCH, "--load-state", saved, "--frames", 1)
    assert beyond.returncode == 2 and "go beyond the last frame number" in beyond.stderr


def test_an_endless_experiment_is_refused_at_the_same_bound(tmp_path):
    says = "'/dev/zero' is larger than 1048576 bytes; an experiment file is a few lines of TOML"
    refused = tool(SWEEP, "/dev/zero", "--dry-run")
    assert refused.returncode == 2 and refused.stderr == f"orvalis-sweep: {says}\n"
    with pytest.raises(ValueError, match=f"^{says}$"):
        orvalis.sweep("/dev/zero")


def test_a_run_out_of_memory_raises_memory_error_and_the_interpreter_goes_on(tmp_path):
    # In a child, under a limit of its address space a little above what it holds.
    child = subprocess.run([sys.executable, "-c", """
import resource, orvalis
size = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:')) * 1024
limit = size + (120 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
for call in (lambda: orvalis.run(2, width=4096, height=4096),
             lambda: orvalis.sweep({"frames": 2, "parameters": {"width": [8, 4096], "height": 4096}}, jobs=2)):
    try:
        call()
        print("no error")
    except MemoryError as e:
        print("MemoryError")
print(orvalis.World(width=8, height=8).step(3))
"""], capture_output=True, text=True, cwd=tmp_path,
       env={**os.environ, "PYTHONPATH": os.path.dirname(os.path.dirname(os.path.abspath(orvalis.__file__)))})
    assert child.returncode == 0, child.stderr
    assert child.stdout == "MemoryError\nMemoryError\n3\n"


# ---- experiment files of valid TOML tricks, read alike by both front ends ----

# State files whose names hold the quotes a string may end with.
START_NAMES = ['s.state', 's.state"', 's.state""', "s.state'", "a'b.state"]

# Ways to write frames, the start and the parameters: each is valid TOML and means
# frames 2, a start state, seeds 1 and 2 and skalen 30.
FRAMES = ["frames = 2", '"frames" = 2', "'frames' = 0x2", "frames = 2 # \"\"\" no string", "frames = +2",
          '"fra\\u006des" = 0b10']
STARTS = {
    'start = "s.state"': 's.state',
    'start = """s.state""""': 's.state"',
    'start = """s.state"""""': 's.state""',
    "start = '''s.state''''": "s.state'",
    "start = '''a'b.state'''": "a'b.state",
    'start = "s\\u002estate"': 's.state',
    'start = """\ns.state"""': 's.state',
    'start = """s.\\\n   state"""': 's.state',
    'start = "s.state" # """': 's.state',
}
PARAMETERS = [
    "[parameters]\nseed = [1, 2]\nskalen = 30",
    'parameters.seed = [1, 2]\n"parameters".skalen = 30',
    "parameters = { seed = [ 1, 2, ], skalen = 30 }",
    "[ \"parameters\" ]\n'seed' = { first = 1, last = 2 }\nskalen = 30",
    '[parameters]\nseed = [1, 2] # [[[[ {{{ """\nskalen = 30',
    "[parameters]\nseed = [\n  1, # ]]]\n  2,\n]\nskalen = { first = 30, 'last' = 30 }",
]
# What nests too deep behind a string that ends in extra quotes or escapes.
POISONS = [
    's = """a""""\n' + "a" + ".a" * 2000 + " = 1",
    "t = '''x''''\n[" + "a." * 50 + "a]",
    'u = "\\"\\"\\"" # \nv = ' + "[" * 20 + "]" * 20,
    'w = { x = """}""""" }\ny = ' + "{ a = " * 12 + "1" + " }" * 12,
    "'k.''' = 1\n" + '"a"' + '."a"' * 30 + " = 1",
]


def experiments(count, seed=30):
    """count experiment texts, each one way of writing it; some with a poison at the end."""
    rnd = random.Random(seed)
    for _ in range(count):
        start = rnd.choice(list(STARTS))
        parts = [rnd.choice(FRAMES), start]
        poison = rnd.random() < 0.4
        if poison:
            parts.insert(rnd.randrange(3), rnd.choice(POISONS))
        yield "\n".join(parts + [rnd.choice(PARAMETERS)]) + "\n", poison


def test_experiment_tricks_are_read_alike_by_the_tool_and_the_module(tmp_path, monkeypatch):
    made = tool(BATCH, "--frames", 2, "--width", 40, "--height", 24, "--save-state", tmp_path / "s.state")
    assert made.returncode == 0, made.stderr
    for name in START_NAMES[1:]:
        (tmp_path / name).write_bytes((tmp_path / "s.state").read_bytes())
    monkeypatch.chdir(tmp_path)
    seen = {"accepted": 0, "refused": 0}
    for text, poison in experiments(40):
        (tmp_path / "exp.toml").write_text(text)
        dry = tool(SWEEP, "exp.toml", "--dry-run", cwd=tmp_path)
        assert dry.returncode in (0, 2), (text, dry.returncode, dry.stderr)
        try:
            table = orvalis.sweep("exp.toml", jobs=1)
        except ValueError as e:
            assert dry.returncode == 2 and dry.stderr == f"orvalis-sweep: {e}\n", text
            assert poison and "nested deeper than 8 levels" in str(e), (text, str(e))
            seen["refused"] += 1
            continue
        assert dry.returncode == 0 and not poison, (text, dry.stderr)
        assert dry.stdout.endswith("2 runs, 4 frames\n"), (text, dry.stdout)
        assert list(table["seed"]) == [1, 2] and list(table["skalen"]) == [30, 30]
        seen["accepted"] += 1
    assert seen["accepted"] > 10 and seen["refused"] > 5, seen
