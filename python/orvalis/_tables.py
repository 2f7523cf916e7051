"""Tables out and experiments in: columns as a DataFrame where pandas is at hand,
and an experiment given as a dict written as the TOML text the sweep reads."""

import collections.abc as _abc
import json
import numbers as _numbers

import numpy as _numpy

try:
    import pandas as _pandas
except ImportError:  # the tables stay dicts of numpy arrays
    _pandas = None


def table(columns):
    """A DataFrame of the columns (a dict of equally long numpy arrays), or the
    dict itself without pandas."""
    if _pandas is None:
        return columns
    return _pandas.DataFrame(columns, copy=False)


def _key(name):
    """A key of the file: prod_kost is written prod-kost."""
    return str(name).replace("_", "-")


def _value(value, where):
    """A value as TOML text; where names it in an error."""
    if isinstance(value, (bool, _numpy.bool_)):
        return "true" if value else "false"
    if getattr(value, "ndim", 0) > 0 and hasattr(value, "tolist"):  # numpy arrays
        return _value(value.tolist(), where)
    if isinstance(value, int):
        return str(value)
    if isinstance(value, _numbers.Integral) or isinstance(value, _numpy.integer):
        return str(int(value))
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, (float, _numpy.floating)):
        return repr(float(value))
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{_key(k)} = {_value(v, where + '.' + str(k))}" for k, v in value.items()) + " }"
    if isinstance(value, _abc.Sequence) and not isinstance(value, (bytes, bytearray)):
        return "[" + ", ".join(_value(v, f"{where}[{i}]") for i, v in enumerate(value)) + "]"
    if hasattr(value, "tolist"):  # numpy's zero-dimensional arrays
        return _value(value.tolist(), where)
    raise TypeError(f"{where}: {value!r} cannot stand in an experiment")


def experiment_toml(experiment):
    """The TOML text of an experiment given as a dict: its top-level keys one to
    a line, its tables ("parameters", "design") each a table of their own."""
    lines, tables = [], []
    for name, value in experiment.items():
        if isinstance(value, dict):
            tables.append((_key(name), value))
        else:
            lines.append(f"{_key(name)} = {_value(value, str(name))}")
    for name, content in tables:
        lines.append(f"[{name}]")
        lines += [f"{_key(k)} = {_value(v, name + '.' + str(k))}" for k, v in content.items()]
    return "\n".join(lines) + "\n"
