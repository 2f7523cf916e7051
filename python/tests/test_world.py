"""The World's parameters and their errors, and what it reads like from Python."""

import pytest

import orvalis

BAD_VALUES = [
    ("width", 7, "8 to 4096"), ("width", 4097, "8 to 4096"), ("height", 0, "8 to 4096"),
    ("markets", 0, "1 to 100"), ("markets", 101, "1 to 100"),
    ("seed", -1, "0 to 4294967295"), ("seed", 2**32, "0 to 4294967295"),
    ("prod_kost", 0, "1 to 1000"), ("prod_kost", 1001, "1 to 1000"),
    ("fahrt_kost", 0, "1 to 100"), ("fahrt_kost", 101, "1 to 100"),
    ("skalen", -1, "0 to 150"), ("skalen", 151, "0 to 150"),
    ("move", 2, "0 or 1 (False or True)"),
]


@pytest.mark.parametrize("name,value,allowed", BAD_VALUES)
def test_a_value_out_of_range_names_parameter_value_and_range(name, value, allowed):
    with pytest.raises(ValueError) as e:
        orvalis.World(**{name: value})
    assert str(e.value) == f"{name}: {value} is out of range; allowed: {allowed}"
    if name not in orvalis._CONTROLS:
        return
    w = orvalis.World()
    with pytest.raises(ValueError, match=f"^{name}: {value} is out of range"):
        w.set(**{name: value})
    with pytest.raises(ValueError, match=f"^{name}: {value} is out of range"):
        orvalis.run(1, changes=[(1, name, value)])


@pytest.mark.parametrize("name,value", [("skalen", 21.0), ("width", "770"), ("move", None), ("seed", 1.5)])
def test_a_value_that_is_no_whole_number_is_a_type_error(name, value):
    with pytest.raises(TypeError, match=f"^{name}: "):
        orvalis.World(**{name: value})


def test_whole_numbers_of_numpy_and_the_bounds_are_taken():
    import numpy as np

    w = orvalis.World(width=np.int64(8), height=4096, markets=np.uint8(100), seed=2**32 - 1,
                      prod_kost=1000, fahrt_kost=1, skalen=np.int32(0), move=np.bool_(True))
    assert (w.width, w.height, w.seed) == (8, 4096, 2**32 - 1)
    assert w.controls() == {"prod_kost": 1000, "fahrt_kost": 1, "skalen": 0, "move": True}


def test_a_bad_set_changes_nothing_and_unknown_names_are_refused():
    w = orvalis.World()
    with pytest.raises(ValueError):
        w.set(skalen=60, fahrt_kost=0)
    assert w.controls()["skalen"] == 21
    with pytest.raises(TypeError, match="unknown control 'width'"):
        w.set(width=100)
    with pytest.raises(TypeError, match="skalenertrag"):
        orvalis.World(skalenertrag=1)
    with pytest.raises(ValueError, match="frames: -1 is out of range"):
        w.step(-1)


@pytest.mark.parametrize("kwargs,message", [
    (dict(frames=-1), "frames: -1 is out of range"),
    (dict(frames=10, every=0), "every: 0 is out of range"),
    (dict(frames=10, stop_survivors=101), "stop_survivors: 101 is out of range"),
    (dict(frames=10, changes=[(11, "skalen", 5)]), r"changes\[0\] frame: 11 is out of range"),
    (dict(frames=10, changes=[(0, "skalen", 5)]), r"changes\[0\] frame: 0 is out of range"),
    (dict(frames=10, changes=[(5, "width", 5)]), r"changes\[0\]: unknown control 'width'"),
])
def test_bad_arguments_of_run(kwargs, message):
    with pytest.raises(ValueError, match=message):
        orvalis.run(**kwargs)


def test_the_set_up_before_any_frame():
    w = orvalis.World(markets=3, width=64, height=40)
    m = w.markets()
    assert list(m) == ["x", "y", "step_x", "step_y", "customers", "price"]
    assert list(m["customers"]) == [1, 1, 1] and list(m["price"]) == [100.0] * 3
    assert w.cells().shape == (5, 8)
    assert w.picture().shape == (40, 64, 3) and w.picture().dtype.name == "uint8"
    assert w.frame == 0 and not w.repeated
    # Colours as R, G, B: markets 0 to 2 are sky blue, blue and yellow.
    assert w.colors().tolist() == [[166, 202, 240], [0, 0, 255], [255, 255, 0]]
    assert "frame 0" in repr(w)


def test_help_reads_well():
    for f in (orvalis.World, orvalis.World.step, orvalis.World.set, orvalis.World.markets, orvalis.World.cells,
              orvalis.World.picture, orvalis.World.metrics, orvalis.World.save_state, orvalis.World.load_state,
              orvalis.run, orvalis.sweep):
        assert f.__doc__ and len(f.__doc__.split()) > 10, f
    assert "skalen" in orvalis.__doc__


def test_the_examples_in_the_docstrings_hold():
    import doctest

    failed, tried = doctest.testmod(orvalis, optionflags=doctest.ELLIPSIS)
    assert tried >= 3 and failed == 0
