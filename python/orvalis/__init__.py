"""Orvalis: a model of spatial competition with returns to scale, in Python.

A field of width x height pixels is covered by a grid of location cells, 8
pixels apart; markets stand on it. Every frame each cell buys from the market
whose price plus transport cost x distance is lowest, and each market's price
follows its customer count, price = production cost x customers^(1 - exponent).

The module runs the same exact core as the command-line tools: the same
arguments give the same numbers as ``orvalis-batch`` and ``orvalis-sweep``.

- :class:`World` -- one world, stepped frame by frame, read as numpy arrays.
- :func:`run` -- a whole run: its trace and metrics as tables.
- :func:`sweep` -- an experiment over parameters and seeds: its results table.
- :func:`read_table` -- a table the tools wrote, read back exactly.

The parameters are the positions of the window's scroll bars::

    prod_kost   production cost            1 .. 1000   (100)
    fahrt_kost  transport cost, x 0.001    1 .. 100    (10)
    skalen      exponent, x 0.0002 + 0.996 0 .. 150    (21)
    move        the markets move           False/True  (False)

and the world's set-up::

    width, height  picture size in pixels  8 .. 4096   (770, 450)
    markets        number of markets       1 .. 100    (10)
    seed           random start state      0 .. 2**32 - 1 (0)
"""

import operator as _operator
import os as _os

import numpy as _numpy

from . import _core
from . import _progress
from ._tables import experiment_toml as _experiment_toml
from ._tables import table as _table

__all__ = ["World", "run", "sweep", "read_table", "RunResult", "SweepResult", "PARAMETERS", "arithmetic"]

#: The version of the module, that of the tools it was built with.
__version__ = _core.VERSION

#: Each parameter's (lowest, highest, default) value.
PARAMETERS = {name: tuple(r) for name, r in _core.ranges().items()}

_SETUP = ("width", "height", "markets", "seed")
_CONTROLS = tuple(_core.CONTROLS)  # in the order the core numbers them


def _check(name, value):
    """The parameter's value as an int, or TypeError / ValueError naming it."""
    low, high, _ = PARAMETERS[name]
    if name == "move" and isinstance(value, (bool, _numpy.bool_)):
        return int(value)
    try:
        number = _operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: {value!r} is not a whole number") from None
    if not low <= number <= high:
        allowed = "0 or 1 (False or True)" if name == "move" else f"{low} to {high}"
        raise ValueError(f"{name}: {number} is out of range; allowed: {allowed}")
    return number


def _whole(name, value, low, high=None):
    """value as an int from low to high (None: no end), or TypeError / ValueError."""
    try:
        number = _operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: {value!r} is not a whole number") from None
    if number < low or (high is not None and number > high):
        allowed = f"{low} up" if high is None else f"{low} to {high}"
        raise ValueError(f"{name}: {number} is out of range; allowed: {allowed}")
    return number


def _count(kind, name, value):
    """value as an int within the run's bound of that kind (frames, every, jobs),
    checked by the core as the tools check it, or TypeError / ValueError."""
    try:
        number = _operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: {value!r} is not a whole number") from None
    _core.check_count(kind, name, number)
    return number


def _params(params):
    """Every set-up and control value, checked, defaults filled in."""
    unknown = sorted(set(params) - set(PARAMETERS))
    if unknown:
        raise TypeError(f"unknown parameter {unknown[0]!r}; allowed: {', '.join(PARAMETERS)}")
    return {name: _check(name, params.get(name, PARAMETERS[name][2])) for name in PARAMETERS}


class World:
    """One world: markets on a grid of cells, stepped frame by frame.

    ``World(width=770, height=450, markets=10, seed=0, prod_kost=100,
    fahrt_kost=10, skalen=21, move=False)`` sets the world up as the window does
    at its start, with the random source at ``seed`` (0 is the program's own
    start). Each world owns its whole state, its random source included: worlds
    stepped in turns, or on several threads, give what each gives alone.

    A bad value raises ValueError (out of range) or TypeError (not a whole
    number), naming the parameter, the value and what is allowed.

    >>> w = World(skalen=60, move=True)
    >>> w.step(100)
    100
    >>> w.frame
    100

    ``save_state(path)`` writes the world to a file that ``World.load_state``
    and ``orvalis-batch --load-state`` go on from exactly.

    ``step`` runs without the GIL, so other Python threads go on meanwhile, and
    Ctrl-C interrupts it between two frames. A world may be used from any
    thread; calls from several threads at once take turns.
    """

    def __init__(self, width=770, height=450, markets=10, seed=0, prod_kost=100,
                 fahrt_kost=10, skalen=21, move=False):
        p = _params(dict(width=width, height=height, markets=markets, seed=seed,
                         prod_kost=prod_kost, fahrt_kost=fahrt_kost, skalen=skalen, move=move))
        self._setup = {name: p[name] for name in _SETUP}
        self._world = _core.World(**{**p, "move": bool(p["move"])})

    @classmethod
    def load_state(cls, path, seed=None):
        """The world saved in the state file at ``path``, going on from it.

        The file is one that ``save_state`` or ``orvalis-batch --save-state``
        wrote. The loaded world goes on exactly as the world it was saved from
        would have: its frame number, controls and random source are the saved
        ones, and stepping it gives what ``orvalis-batch --load-state`` gives.
        ``seed`` replaces the random source's state after loading, as
        ``--seed`` does there: a fork, with the same past and another future.
        The state fixes width, height and markets.

        A file that cannot be read raises OSError (FileNotFoundError, ...); one
        that is truncated, corrupted, foreign, of a newer format or larger than
        the tools read raises ValueError: ``path: corrupted: checksum mismatch``.
        A state saved on a machine of another arithmetic (see :func:`arithmetic`)
        loads and goes on, with a RuntimeWarning that says so.
        """
        if seed is not None:
            seed = _check("seed", seed)
        name = _os.fsdecode(_os.fspath(path))
        # Read as orvalis-batch reads --load-state: bounded, a NUL byte refused.
        data = _core.read_file(_os.fsencode(path), "state", "load_state")
        return cls._of_state(data, name, seed, None)

    def save_state(self, path):
        """Write the world after its last frame to the state file ``path``.

        The bytes are those ``orvalis-batch --save-state`` writes after the
        same run; ``World.load_state`` and ``orvalis-batch --load-state`` go
        on from them. A control moved by ``set`` since the last frame is saved
        as moved, and the next loaded frame runs with it. The file is written
        beside its place under a temporary name and renamed in once whole: an
        old file stays as it was unless the new one is written in full. A path
        that cannot be written raises OSError with the reason.
        """
        target = _os.fsencode(path)
        if target == b"-":
            target = b"./-"  # a file of that name, not standard output
        error = self._world.save_state(target)
        if error:
            raise OSError(error)

    def step(self, frames=1, progress=False):
        """Run ``frames`` frames (default 1); returns the number of frames run.

        The frames run in C++ with the GIL released. A frame that would repeat
        the one before exactly (the markets standing still and nothing changed)
        is counted without being run, as orvalis-batch does. Ctrl-C stops
        between two frames with KeyboardInterrupt; the world keeps the frames
        done so far. As in the tools, a world's frame number goes up to 2**62:
        frames that would take it past that raise ValueError, and no frame is run.
        ``progress=True`` shows the frames done, their rate and the time left
        while the call runs.
        """
        frames = _count("frames", "frames", frames)
        shown = _progress.start(progress, frames, "frames")
        if shown is None:
            return self._world.step(frames)
        done = 0
        try:
            done = self._world.step(frames, shown)
        finally:
            shown.close(done)
        return done

    def set(self, **controls):
        """Move controls before the next frame: ``set(skalen=60, move=True)``.

        The names are prod_kost, fahrt_kost, skalen and move. A change acts
        where a user's move of the control between two frames acts, exactly
        as orvalis-batch's ``--change``: fahrt_kost on the next frame's choices,
        prod_kost and skalen on the prices that frame sets, move on that
        frame's movement. Several changes apply in the order given. Nothing is
        changed when one of the values is bad.
        """
        unknown = [name for name in controls if name not in _CONTROLS]
        if unknown:
            raise TypeError(f"unknown control {unknown[0]!r}; allowed: {', '.join(_CONTROLS)}")
        checked = [(name, _check(name, value)) for name, value in controls.items()]
        for name, value in checked:
            self._world.set(_CONTROLS.index(name), value)

    @property
    def frame(self):
        """The number of frames run since the set-up; another thread may read it
        while a long ``step`` runs, to follow its progress."""
        return self._world.frame

    @property
    def repeated(self):
        """Whether the last frame left the world exactly as the one before it."""
        return self._world.repeated

    @property
    def width(self):
        """The picture's width in pixels."""
        return self._setup["width"]

    @property
    def height(self):
        """The picture's height in pixels."""
        return self._setup["height"]

    @property
    def seed(self):
        """The random source's start state the world was set up with; for a
        loaded world its state at loading, which as ``load_state``'s seed
        gives the same run."""
        return self._setup["seed"]

    def controls(self):
        """The controls as they stand: dict of prod_kost, fahrt_kost, skalen, move."""
        return self._world.controls()

    def markets(self):
        """The markets after the last frame, a dict of numpy arrays indexed by market.

        x, y (int64, the position in pixels), step_x, step_y (float64, the
        velocity), customers (int64, the cells served plus one) and price
        (float64). Before the first frame customers are 1 and the prices the
        production cost, since no cell has chosen yet.
        """
        return self._world.markets()

    def cells(self):
        """Each cell's chosen market after the last frame: a (rows, columns)
        int64 numpy array of market indices; the cell of row r and column c
        stands at pixel (8c + 4, 8r + 4). The text of orvalis-batch's ``--cells``.
        """
        return self._world.cells()

    def colors(self):
        """Each market's colour, the colour of the cells it serves: a (markets, 3)
        uint8 numpy array of RGB; ``colors() / 255`` are matplotlib colours."""
        return self._world.colors()

    def picture(self):
        """The picture as the window shows it after the last frame.

        A (height, width, 3) uint8 numpy array of RGB, the pixels of
        orvalis-batch's ``--png``; ``matplotlib.pyplot.imshow`` shows it.
        """
        return self._world.picture()

    def metrics(self):
        """The last frame in a few numbers, a dict.

        survivors (markets that serve a cell), top_market (the lowest index of
        those that serve the most), top_share (its share of the cells), hhi (the
        sum of the squared shares) and mean_price (the mean price a cell pays).
        """
        return self._world.metrics()

    def state_bytes(self):
        """The world after its last frame as the bytes ``save_state`` writes to
        its file; ``World.from_state_bytes`` goes on from them."""
        return self._world.state_bytes()

    @classmethod
    def from_state_bytes(cls, data, seed=None):
        """The world of a state file's bytes (see ``load_state``)."""
        if seed is not None:
            seed = _check("seed", seed)
        return cls._of_state(bytes(data), "<bytes>", seed, None)

    @classmethod
    def _of_state(cls, data, where, seed, setup):
        world = cls.__new__(cls)
        world._world = _core.load_state(data, where, seed)
        if setup is None:
            width, height, markets = world._world.sizes()
            setup = {"width": width, "height": height, "markets": markets, "seed": world._world.random_state}
        world._setup = dict(setup)
        return world

    # A copy is a world of its own, going on exactly as the original would: made,
    # like a pickle, of the saved state's bytes.
    def __copy__(self):
        return type(self)._of_state(self.state_bytes(), "<copy>", None, self._setup)

    def __deepcopy__(self, memo):
        return self.__copy__()

    def __reduce__(self):
        return (_world_of_state, (self.state_bytes(), self._setup))

    def _repr_png_(self):
        """The picture as PNG bytes, the file orvalis-batch's ``--png`` writes:
        how Jupyter shows a world."""
        return self._world.png()

    def __repr__(self):
        c = self.controls()
        setup = ", ".join(f"{k}={v}" for k, v in self._setup.items())
        controls = ", ".join(f"{k}={v}" for k, v in c.items())
        return f"orvalis.World({setup}, {controls}; frame {self.frame})"


def _world_of_state(data, setup):
    """A pickled World: its state's bytes and its set-up."""
    return World._of_state(data, "<pickle>", None, setup)


class RunResult(tuple):
    """The outcome of :func:`run`: ``trace, metrics = orvalis.run(...)``."""

    __slots__ = ()

    def __new__(cls, trace, metrics):
        return super().__new__(cls, (trace, metrics))

    @property
    def trace(self):
        """One row per market for frame 0 and every ``every``-th frame:
        frame, market, x, y, step_x, step_y, customers, price."""
        return self[0]

    @property
    def metrics(self):
        """One row per measured frame (every ``every``-th, the last, the one a
        run stops after): frame, survivors, top_market, top_share, hhi, mean_price."""
        return self[1]

    def __repr__(self):
        return f"RunResult(trace={self[0]!r}, metrics={self[1]!r})"


def _changes(changes, frames):
    """The changes of run() checked, as (frame, control number, value) for the core."""
    out = []
    for i, change in enumerate(changes):
        try:
            frame, name, value = change
        except (TypeError, ValueError):
            raise TypeError(f"changes[{i}]: {change!r} is not a (frame, name, value) triple") from None
        name = str(name).replace("-", "_")
        if name not in _CONTROLS:
            raise ValueError(f"changes[{i}]: unknown control {name!r}; allowed: {', '.join(_CONTROLS)}")
        frame = _whole(f"changes[{i}] frame", frame, 1, max(frames, 1))
        if frame > frames:
            raise ValueError(f"changes[{i}] frame: {frame} is beyond frames ({frames})")
        out.append((frame, _CONTROLS.index(name), _check(name, value)))
    return out


def run(frames=1000, every=1, changes=(), stop_survivors=None, progress=False, **params):
    """Run a world as orvalis-batch runs it; returns ``RunResult(trace, metrics)``.

    ``frames`` frames after the set-up; the trace holds frame 0 and every
    ``every``-th frame, the metrics every ``every``-th frame, the last and the
    one the run stops after. ``changes`` is a list of ``(frame, name, value)``:
    before frame ``frame`` (from 1) the control ``name`` (prod_kost, fahrt_kost,
    skalen or move) is set to ``value``, as ``--change frame:name=value``; the
    changes of one frame apply in the order given. ``stop_survivors=N`` ends the
    run after the first frame with at most N markets that serve cells. The other
    keywords are World's (width, height, markets, seed, prod_kost, fahrt_kost,
    skalen, move). ``progress=True`` shows the frames done, their rate and the
    time left while the run goes.

    The tables are pandas DataFrames when pandas is installed, dicts of numpy
    arrays otherwise; their values are those of orvalis-batch's ``--trace`` and
    ``--metrics`` files for the same arguments.

    >>> trace, metrics = run(250, every=50, skalen=60, move=True)
    """
    frames = _count("frames", "frames", frames)
    every = _count("every", "every", every)
    stop = -1 if stop_survivors is None else _whole("stop_survivors", stop_survivors, 0, PARAMETERS["markets"][1])
    p = _params(params)
    at = _changes(changes, frames)
    shown = _progress.start(progress, frames, "frames")
    try:
        trace, metrics = _core.run(p["width"], p["height"], p["markets"], p["seed"], p["prod_kost"],
                                   p["fahrt_kost"], p["skalen"], p["move"], frames, every, at, stop, shown)
    except BaseException:
        if shown is not None:
            shown.close()
        raise
    if shown is not None:
        shown.close(frames)  # a run that stopped early is done all the same
    return RunResult(_table(trace), _table(metrics))


class SweepResult(tuple):
    """The outcome of ``sweep(..., analysis=True)``: ``table, analysis = ...``."""

    __slots__ = ()

    def __new__(cls, table, analysis):
        return super().__new__(cls, (table, analysis))

    @property
    def table(self):
        """The results table, as orvalis-sweep's ``--out``."""
        return self[0]

    @property
    def analysis(self):
        """The sensitivity analysis, as orvalis-sweep's ``--analysis``: one row
        per analysed metric and design parameter."""
        return self[1]

    def __repr__(self):
        return f"SweepResult(table={self[0]!r}, analysis={self[1]!r})"


def sweep(experiment, jobs=None, analysis=False, progress=False):
    """Run an experiment as orvalis-sweep runs it; returns its results table.

    ``experiment`` is the path of an experiment file (TOML) or a dict of the
    same content, e.g.::

        sweep({"frames": 1500, "every": 500, "stop-survivors": 1,
               "parameters": {"skalen": {"first": 0, "step": 15, "last": 150},
                              "move": True, "seed": [1, 2, 3, 4]}})

    (in a dict, keys such as ``stop_survivors``, ``prod_kost`` and
    ``design_seed`` may be written with underscores; a value may be a list, a
    range, a numpy array or any other sequence of numbers; a ``"design"`` dict is
    the ``[design]`` table). The runs go on ``jobs`` threads (default: one per
    processor core) without the GIL; the table is the same for any ``jobs``: one
    row per run and measured frame, ordered by run and frame, its columns those
    of orvalis-sweep's table, named as there (with ``point`` after ``run`` for a
    design), holding its values exactly. A pandas DataFrame when pandas is
    installed, a dict of numpy arrays otherwise.

    ``analysis=True`` (an experiment with a design) returns
    ``SweepResult(table, analysis)``, the analysis being the table of
    orvalis-sweep's ``--analysis``. ``progress=True`` shows the frames done (a
    run under way counting by its frames), their rate and the time left. A bad
    experiment raises ValueError with ``where:line:column: problem``; Ctrl-C
    stops the runs. The file is read as orvalis-sweep reads it (at most 1 MiB,
    nested at most 8 levels), and a run whose world cannot get its memory
    raises MemoryError.
    """
    jobs = _core.HARDWARE_THREADS if jobs is None else _count("jobs", "jobs", jobs)
    text, where = _experiment_text(experiment)
    shown = _progress.start(progress, 0, "frames")  # the count of all comes with the first call
    try:
        table, analysed = _core.sweep_table(text, where, jobs, bool(analysis), shown)
    finally:
        if shown is not None:
            shown.close()
    if analysis:
        return SweepResult(_table(table), _table(analysed))
    return _table(table)


def read_table(path):
    """A table that orvalis-batch or orvalis-sweep wrote (a trace, metrics,
    results or analysis CSV file), read back exactly.

    Each column is of whole numbers (int64) where every field is one, else of
    reals (float64) read as the exact double its text stands for, else of
    texts. A DataFrame when pandas is installed, a dict of numpy arrays (a list
    for texts) otherwise. A line with more or fewer fields than the header raises
    ValueError: ``path: line 7: 12 fields where the header has 11``.

    (pandas' own ``read_csv`` reads some reals one bit off with its default
    parser; ``pandas.read_csv(path, float_precision="round_trip")`` reads them
    exactly.)
    """
    name = _os.fsdecode(_os.fspath(path))
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ValueError(f"{name}: not UTF-8 text ({e.reason} at byte {e.start})") from None
    try:
        columns = _core.parse_table(text)
    except ValueError as e:
        raise ValueError(f"{name}: {e}") from None
    return _table(columns)


def _experiment_text(experiment):
    """The experiment's TOML text and the name its errors give for it."""
    if isinstance(experiment, dict):
        return _experiment_toml(experiment), "<dict>"
    if not isinstance(experiment, (str, bytes, _os.PathLike)):
        raise TypeError(f"experiment: {experiment!r} is neither a path nor a dict")
    # Read as orvalis-sweep reads it: at most 1 MiB, a NUL byte refused.
    data = _core.read_file(_os.fsencode(experiment), "experiment", "sweep")
    try:
        return data.decode("utf-8"), _os.fsdecode(experiment)
    except UnicodeDecodeError as e:
        raise ValueError(f"{_os.fsdecode(experiment)}: not UTF-8 text ({e.reason} at byte {e.start})") from None


def arithmetic():
    """This machine's arithmetic, as ``orvalis-batch --arithmetic`` shows it: a dict
    of its ``fingerprint`` (16 hex digits), ``processor``, C ``library``, the
    ``reference`` machine's fingerprint, ``is_reference`` and the one ``line`` the
    tools' ``--version`` gives. Where it is not the reference's, the module's numbers
    may differ from the reference's in their bits; a state saved on another
    arithmetic loads with a ``RuntimeWarning``."""
    return dict(_core.arithmetic())
