#!/usr/bin/env python3
"""Runs a moving world with strong returns to scale and draws each market's share
of the cells over the frames, beside the picture of the last frame, into a PNG.

    python3 examples/python/shares.py [shares.png] [--frames N]
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt
import numpy as np

import orvalis

PARAMS = dict(skalen=60, move=True)  # exponent 1.008: large markets get cheaper


def shares(frames, every):
    """Each market's share of the cells at frame 0 and every every-th frame: the
    frames and a (frames, markets) array."""
    trace, _ = orvalis.run(frames, every=every, **PARAMS)
    frame = np.asarray(trace["frame"])
    served = np.asarray(trace["customers"]) - 1  # a market counts itself once
    markets = int(np.asarray(trace["market"]).max()) + 1
    served = served.reshape(-1, markets)
    return frame[::markets], served / served.sum(axis=1).max()


def last_picture(frames):
    world = orvalis.World(**PARAMS)
    world.step(frames)
    return world.picture(), world.metrics(), world.colors() / 255


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", default="shares.png", help="the PNG to write")
    parser.add_argument("--frames", type=int, default=300)
    args = parser.parse_args()

    frame, share = shares(args.frames, every=max(1, args.frames // 400))
    picture, metrics, colors = last_picture(args.frames)

    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 4.2), gridspec_kw={"width_ratios": [1.05, 1]})
    left.imshow(picture)
    left.set_title(f"Frame {args.frames}: {metrics['survivors']} markets serve cells")
    left.axis("off")
    for market in range(share.shape[1]):
        right.plot(frame, 100 * share[:, market], label=f"market {market}", color=colors[market], linewidth=1.4)
    right.set_facecolor("0.6")  # grey: the market colours are light and dark
    right.set_xlabel("frame")
    right.set_ylabel("share of the cells (%)")
    right.set_title("skalen 60, markets moving")
    right.set_xlim(0, args.frames)
    right.set_ylim(0, 100)
    right.legend(ncol=2, fontsize="small", loc="upper left", facecolor="0.6")
    fig.tight_layout()
    fig.savefig(args.out, dpi=100)
    print(f"{args.out}: {share.shape[1]} markets over {args.frames} frames; "
          f"market {metrics['top_market']} leads with {100 * metrics['top_share']:.1f} %")


if __name__ == "__main__":
    main()
