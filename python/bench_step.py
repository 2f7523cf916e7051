#!/usr/bin/env python3
"""Stepping from Python against the batch tool: w.step(N) of a moving default world
and orvalis-batch --frames N --move, by turns in the same run, best of R each. The
tool's time includes its process start and set-up, which orvalis-batch --frames 0
measures; the script fails (status 1) when stepping from Python takes more than 1.1
times the tool's time less that.

    python3 python/bench_step.py [--build build/release] [--frames 10000] [--rounds 5]
"""

import argparse
import os
import subprocess
import sys
import time

LIMIT = 1.1


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--frames", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import orvalis

    batch = [os.path.join(args.build, "tools", "batch", "orvalis-batch"), "--frames", str(args.frames), "--move"]
    empty = batch[:1] + ["--frames", "0"]
    best_py = best_tool = best_empty = float("inf")
    for _ in range(args.rounds):
        w = orvalis.World(move=True)
        start = time.perf_counter()
        w.step(args.frames)
        best_py = min(best_py, time.perf_counter() - start)
        start = time.perf_counter()
        subprocess.run(batch, check=True, stdout=subprocess.DEVNULL)
        best_tool = min(best_tool, time.perf_counter() - start)
        start = time.perf_counter()
        subprocess.run(empty, check=True, stdout=subprocess.DEVNULL)
        best_empty = min(best_empty, time.perf_counter() - start)
    frames_only = max(best_tool - best_empty, 1e-9)
    ratio = best_py / frames_only
    print(f"w.step({args.frames}): {best_py:.3f} s ({1e6 * best_py / args.frames:.1f} us per frame); "
          f"orvalis-batch --frames {args.frames} --move: {best_tool:.3f} s "
          f"with its start and set-up ({best_empty:.3f} s alone) left out {frames_only:.3f} s "
          f"({1e6 * frames_only / args.frames:.1f} us per frame); ratio {ratio:.3f} (at most {LIMIT}; "
          f"{best_py / best_tool:.3f} against the whole process), best of {args.rounds} by turns")
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
