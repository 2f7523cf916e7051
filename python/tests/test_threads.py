"""Threads and signals: step runs without the GIL, a world takes turns between the
threads that use it and draws the same on any thread, and Ctrl-C stops a long call."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import orvalis


def stamps_while(work, meanwhile=lambda: None):
    """Runs work on a thread; the times at which this thread ran Python meanwhile."""
    thread = threading.Thread(target=work)
    stamps = [time.monotonic()]
    thread.start()
    while thread.is_alive():
        meanwhile()
        stamps.append(time.monotonic())
    thread.join()
    return stamps


def test_other_threads_run_python_while_a_world_steps():
    w = orvalis.World(width=1200, height=900, markets=60, move=True)
    start = time.monotonic()
    w.step(20)
    per_frame = (time.monotonic() - start) / 20
    frames = max(20, int(1.5 / per_frame))  # about a second and a half
    seen = []

    def note_frame():
        seen.append(w.frame)

    stamps = stamps_while(lambda: w.step(frames), meanwhile=note_frame)
    took = stamps[-1] - stamps[0]
    # The frame count is read without waiting for the step: it moves on meanwhile.
    assert len(set(seen)) > 3, len(set(seen))
    assert w.frame == 20 + frames
    # Held, the GIL would leave one gap as long as the whole step.
    assert max(np.diff(stamps)) < took / 3, (max(np.diff(stamps)), took)


def test_a_world_used_by_two_threads_at_once_takes_turns():
    shared = orvalis.World(move=True, seed=11)
    threads = [threading.Thread(target=lambda: [shared.step(7) or shared.markets() for _ in range(40)])
               for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone = orvalis.World(move=True, seed=11)
    alone.step(2 * 40 * 7)
    assert shared.frame == alone.frame
    assert np.array_equal(shared.picture(), alone.picture())


def test_a_world_draws_the_same_on_any_thread():
    here = orvalis.World(move=True, seed=5)
    here.step(100)
    there = orvalis.World(move=True, seed=5)
    for _ in range(4):  # each time on a new thread
        t = threading.Thread(target=there.step, args=(25,))
        t.start()
        t.join()
    assert np.array_equal(here.cells(), there.cells())
    assert all(np.array_equal(here.markets()[k], there.markets()[k]) for k in here.markets())


@pytest.fixture
def interrupt_after(monkeypatch):
    """Sends this process SIGINT after a while, with Python's own handler for it
    (a process started in the background may inherit SIGINT ignored)."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timers = []

    def start(seconds):
        timers.append(threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT)))
        timers[-1].start()

    yield start
    for t in timers:
        t.cancel()
    signal.signal(signal.SIGINT, previous)


def test_ctrl_c_stops_a_long_step_between_frames(interrupt_after):
    w = orvalis.World(move=True)
    interrupt_after(0.3)
    start = time.monotonic()
    try:
        w.step(10**12)
        raise AssertionError("the step was not interrupted")
    except KeyboardInterrupt:
        pass
    assert time.monotonic() - start < 5
    assert 0 < w.frame < 10**12
    # The world goes on from where it stopped, as any other.
    done = w.frame
    again = orvalis.World(move=True)
    again.step(done + 10)
    w.step(10)
    assert np.array_equal(w.cells(), again.cells())


@pytest.mark.parametrize("call", [
    lambda: orvalis.sweep({"frames": 10**9, "parameters": {"move": True, "seed": [1, 2]}}, jobs=2),
    lambda: orvalis.run(10**9, every=10**8, move=True),
], ids=["sweep", "run"])
def test_ctrl_c_stops_a_sweep_and_a_run(call, interrupt_after):
    interrupt_after(0.3)
    start = time.monotonic()
    try:
        call()
        raise AssertionError("the call was not interrupted")
    except KeyboardInterrupt:
        pass
    assert time.monotonic() - start < 5
