"""Threads and signals: step, run and sweep run without the GIL, a world takes turns between
the threads that use it and draws the same on any thread, and Ctrl-C stops a long call."""

import os
import signal
import sys
import threading

import numpy as np
import pytest

import orvalis

# A world whose frames take long enough that a call of a few thousand of them gives
# another thread time to be scheduled many times over, however loaded the machine:
# the tests below count what the other thread did while a call ran, never how long
# anything took. A call that holds the GIL runs to its end, and the test fails.
BIG = {"width": 1200, "height": 900, "markets": 60, "move": True}


def interrupted(call, ready, hold_gil=False):
    """Runs call on this (the main) thread while another thread asks ready() over
    and over and, once it answers yes, sends this process SIGINT, which Python's
    own handler raises here as KeyboardInterrupt at the call's next check. Whether
    the call was interrupted (a call that ends first was not); ready() must not
    answer yes once the call has ended.

    With hold_gil, the interpreter's switch interval is made longer than any test:
    a thread holding the GIL then keeps it until it blocks or lets it go, so that
    the other thread gets to run (and ask ready()) only while the call lets the GIL
    go, and not on the way into it."""
    go, done = threading.Event(), threading.Event()

    def other():
        go.wait()
        while not done.is_set():
            if ready():
                os.kill(os.getpid(), signal.SIGINT)
                return

    # A process started in the background may inherit SIGINT ignored.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    interval = sys.getswitchinterval()
    thread = threading.Thread(target=other)
    stopped = False
    try:
        # Before the other thread starts, so that it never waits for the GIL by
        # the interval in force before.
        if hold_gil:
            sys.setswitchinterval(1e4)
        thread.start()
        go.set()
        try:
            call()
        except KeyboardInterrupt:
            stopped = True
        done.set()
        thread.join()
    finally:
        sys.setswitchinterval(interval)
        signal.signal(signal.SIGINT, previous)
    return stopped


def turns(n):
    """A ready() that answers yes on its n-th question: n turns of Python."""
    asked = []

    def ready():
        asked.append(None)
        return len(asked) >= n

    return ready


def test_other_threads_run_python_while_a_world_steps():
    w = orvalis.World(**BIG)
    frames = 10000
    seen = set()

    def three_frames_seen():
        # The frame count is read without waiting for the step: it moves on meanwhile.
        # Held, the GIL would let the other thread see the frames before and after
        # the step only.
        if 0 < w.frame < frames:
            seen.add(w.frame)
        return len(seen) >= 3

    assert interrupted(lambda: w.step(frames), three_frames_seen), "the step ran to its end"
    assert 0 < w.frame < frames


@pytest.mark.parametrize("call", [
    lambda: orvalis.run(5000, every=5000, **BIG),
    lambda: orvalis.sweep({"frames": 2000, "every": 2000, "parameters": {**BIG, "seed": [1, 2]}}, jobs=2),
], ids=["run", "sweep"])
def test_other_threads_run_python_while_a_run_or_a_sweep_runs(call):
    # The other thread has its turns only while the call lets the GIL go; its
    # SIGINT then stops the call (or comes right after a call that ran to its end).
    assert interrupted(call, turns(100), hold_gil=True), "the other thread had no turn while the call ran"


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


def test_ctrl_c_stops_a_long_step_between_frames():
    w = orvalis.World(**BIG)
    frames = 20000
    # Asked while the step runs, so never after it.
    assert interrupted(lambda: w.step(frames), lambda: 0 < w.frame < frames), "the step was not interrupted"
    assert 0 < w.frame < frames
    # The world goes on from where it stopped, as any other.
    done = w.frame
    again = orvalis.World(**BIG)
    again.step(done + 10)
    w.step(10)
    assert np.array_equal(w.cells(), again.cells())


@pytest.mark.parametrize("call", [
    lambda: orvalis.sweep({"frames": 10**9, "parameters": {"move": True, "seed": [1, 2]}}, jobs=2),
    lambda: orvalis.run(10**9, every=10**8, move=True),
], ids=["sweep", "run"])
def test_ctrl_c_stops_a_sweep_and_a_run(call):
    # Sent while the call runs (the other thread runs only then); a call that did
    # not stop would run on for days.
    assert interrupted(call, turns(100), hold_gil=True), "the call was not interrupted"
