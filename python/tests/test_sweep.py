"""Experiments of the module against orvalis-sweep's table."""

import subprocess

import pytest

import orvalis
from conftest import SWEEP, columns_equal, read_table

EXPERIMENT = """\
frames = 400
every = 150
stop-survivors = 2
[parameters]
skalen = { first = 30, step = 45, last = 120 }
move = [false, true]
markets = [3, 12]
width = 200
seed = { first = 1, last = 2 }
"""

AS_DICT = {
    "frames": 400, "every": 150, "stop_survivors": 2,
    "parameters": {"skalen": {"first": 30, "step": 45, "last": 120}, "move": [False, True],
                   "markets": [3, 12], "width": 200, "seed": range(1, 3)},
}


@pytest.fixture
def experiment(tmp_path):
    path = tmp_path / "exp.toml"
    path.write_text(EXPERIMENT)
    out = tmp_path / "results.csv"
    subprocess.run([SWEEP, str(path), "--out", str(out), "--jobs", "2"], check=True, capture_output=True)
    return path, out


def test_sweep_gives_the_sweep_tools_table_with_any_jobs(experiment):
    path, out = experiment
    expected = read_table(out)
    assert len(expected["run"]) > 16
    for jobs in (1, 3):
        assert columns_equal(orvalis.sweep(str(path), jobs=jobs), expected)
    assert orvalis._core.sweep_table(EXPERIMENT, "exp.toml", 4) == out.read_text()


def test_a_dict_is_the_same_experiment_as_its_file(experiment):
    path, out = experiment
    assert columns_equal(orvalis.sweep(AS_DICT), read_table(out))


def test_the_experiment_of_the_examples_folder(tmp_path):
    from conftest import EXAMPLES

    exp = f"{EXAMPLES}/returns-to-scale.toml"
    out = tmp_path / "r.csv"
    subprocess.run([SWEEP, exp, "--out", str(out)], check=True, capture_output=True)
    assert columns_equal(orvalis.sweep(exp), read_table(out))


@pytest.mark.parametrize("content,message", [
    ("frames = 10\n[parameters]\nskalen = 151\n", "exp.toml:3:10: skalen"),
    ("frames = 10\nsurvivors = 1\n", "exp.toml:2:1: "),
    ("frames = [\n", "exp.toml:"),
])
def test_a_bad_experiment_file_says_where(tmp_path, content, message):
    path = tmp_path / "exp.toml"
    path.write_text(content)
    with pytest.raises(ValueError) as e:
        orvalis.sweep(str(path))
    assert str(e.value).startswith(str(tmp_path / message))


def test_bad_experiments_and_arguments():
    with pytest.raises(ValueError, match=r"^<dict>:\d+:\d+: .*skalen"):
        orvalis.sweep({"parameters": {"skalen": [1, 200]}})
    with pytest.raises(ValueError, match="jobs: 0 is out of range"):
        orvalis.sweep({"frames": 1}, jobs=0)
    with pytest.raises(FileNotFoundError):
        orvalis.sweep("/nonexistent/exp.toml")
    with pytest.raises(TypeError):
        orvalis.sweep(42)
