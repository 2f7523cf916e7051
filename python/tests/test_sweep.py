"""Experiments of the module against orvalis-sweep's table."""

import subprocess

import numpy as np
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
    table, analysis = orvalis._core.sweep_table(EXPERIMENT, "exp.toml", 4)
    assert ",".join(table) + "\n" == out.read_text().partition("\n")[0] + "\n" and analysis is None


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


# Every kind of experiment: the factorial one and each design, small enough to run
# in a moment, the design's varied parameters given as { min, max }.
DESIGNS = {
    "factorial": "frames = 90\nevery = 30\n[parameters]\nskalen = [20, 80]\nmove = true\nwidth = 160\n"
                 "height = 120\nseed = [1, 2]\n",
    "lhs": "frames = 60\nevery = 25\n[design]\nkind = \"lhs\"\nsamples = 6\ndesign-seed = 3\n"
           "analyse = [\"survivors\", \"hhi\"]\n[parameters]\nskalen = { min = 0, max = 150 }\n"
           "fahrt-kost = { min = 1, max = 100 }\nmove = true\nwidth = 160\nheight = 120\nseed = [1, 2]\n",
    "sobol": "frames = 40\nstop-survivors = 3\n[design]\nkind = \"sobol\"\nsamples = 4\n"
             "analyse = [\"mean_price\"]\n[parameters]\nskalen = { min = 0, max = 150 }\n"
             "prod-kost = { min = 50, max = 200 }\nmove = true\nwidth = 120\nheight = 96\nseed = 5\n",
    "morris": "frames = 40\n[design]\nkind = \"morris\"\nsamples = 3\nlevels = 4\ndesign-seed = 1\n"
              "[parameters]\nskalen = { min = 0, max = 150 }\nmarkets = { min = 2, max = 20 }\n"
              "move = true\nwidth = 120\nheight = 96\nseed = [1, 2]\n",
}


def tool_tables(tmp_path, text, analysis):
    """orvalis-sweep's --out table (and its --analysis table when asked) of the experiment."""
    path = tmp_path / "exp.toml"
    path.write_text(text)
    args = [SWEEP, str(path), "--out", str(tmp_path / "out.csv"), "--jobs", "2"]
    if analysis:
        args += ["--analysis", str(tmp_path / "analysis.csv")]
    subprocess.run(args, check=True, capture_output=True)
    return path, tmp_path / "out.csv", tmp_path / "analysis.csv"


@pytest.mark.parametrize("kind", DESIGNS)
def test_every_kind_of_experiment_gives_the_tools_table_column_by_column(tmp_path, kind):
    path, out, analysis_csv = tool_tables(tmp_path, DESIGNS[kind], kind != "factorial")
    expected = read_table(out)
    header = out.read_text().partition("\n")[0].split(",")
    assert ("point" in header) == (kind != "factorial")
    if kind == "factorial":
        assert columns_equal(orvalis.sweep(str(path), jobs=3), expected)
        return
    table, analysis = orvalis.sweep(str(path), jobs=3, analysis=True)
    assert columns_equal(table, expected)
    # The analysis: metric and parameter as texts, every estimate the double the
    # tool wrote (nan where it wrote nan).
    rows = analysis_csv.read_text().splitlines()
    names = rows[0].split(",")
    assert list(analysis.keys()) == names
    fields = [row.split(",") for row in rows[1:]]
    for i, name in enumerate(names):
        got = list(analysis[name])
        if i < 2:
            assert got == [f[i] for f in fields], name
        else:
            np.testing.assert_array_equal(np.asarray(got), np.array([float(f[i]) for f in fields]), err_msg=name)
    assert columns_equal(orvalis.read_table(out), expected)


def test_an_analysis_needs_a_design():
    with pytest.raises(ValueError, match="analysis needs a design"):
        orvalis.sweep({"frames": 2}, analysis=True)


@pytest.mark.parametrize("text,message", [
    ("a,b,c\n1,2,3\n4,5\n", "line 3: 2 fields where the header has 3"),
    ("a,b\n1,2\n3,4,5\n", "line 3: 3 fields where the header has 2"),
    ("a,b\n1,2\n\n", "line 3: 1 fields where the header has 2"),
    ("", "line 1: no header"),
])
def test_a_row_with_a_field_too_many_or_too_few_is_an_error(tmp_path, text, message):
    path = tmp_path / "t.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match=f"^{path}: {message}$"):
        orvalis.read_table(path)
    with pytest.raises(ValueError, match=message):
        orvalis._core.parse_table(text)


def test_read_table_keeps_whole_numbers_reals_and_texts_apart():
    t = orvalis._core.parse_table("n,r,s\n1,0.1,a\n-2,5e-324,b\n3,nan,c\n4,2,d")
    assert t["n"].dtype == np.int64 and list(t["n"]) == [1, -2, 3, 4]
    assert t["r"].dtype == np.float64 and t["r"][1] == 5e-324 and np.isnan(t["r"][2]) and t["r"][3] == 2.0
    assert t["s"] == ["a", "b", "c", "d"]


@pytest.mark.parametrize("values", [
    np.array([30, 75, 120]), np.arange(30, 121, 45), (30, 75, 120), range(30, 121, 45),
    [np.int64(30), np.int32(75), 120],
])
def test_sequences_and_numpy_arrays_of_numbers_are_values(values):
    base = {"frames": 20, "parameters": {"width": 96, "height": 64, "markets": 4}}
    want = orvalis.sweep({**base, "parameters": {**base["parameters"], "skalen": [30, 75, 120]}}, jobs=2)
    got = orvalis.sweep({**base, "parameters": {**base["parameters"], "skalen": values,
                                                "move": np.bool_(False)}}, jobs=2)
    assert list(got["skalen"]) == [30, 75, 120]
    assert all(np.array_equal(np.asarray(got[c]), np.asarray(want[c])) for c in want.keys())


@pytest.mark.parametrize("value,message", [
    ([30, object()], r"^parameters\.skalen\[1\]: <object object"),
    (np.array([[1, 2]], dtype=object)[0].tolist() + [{1}], r"^parameters\.skalen\[2\]: \{1\}"),
    (b"30", r"^parameters\.skalen: b'30'"),
])
def test_a_value_that_cannot_stand_in_an_experiment_names_its_parameter(value, message):
    with pytest.raises(TypeError, match=message):
        orvalis.sweep({"parameters": {"skalen": value}})
