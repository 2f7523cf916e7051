#!/usr/bin/env python3
"""Draws the program's icon at the sizes it is installed in: a square field split into
the market areas of five markets, each market a disc in its colour inside a red ring.
Writes orvalis-<size>.png beside this script. Needs only the standard library."""
import math
import os
import struct
import zlib

# (x, y) in the unit square, fill colour of the area, colour of the disc.
MARKETS = [
    ((0.26, 0.28), (166, 202, 240), (166, 202, 240)),  # sky blue
    ((0.74, 0.22), (255, 255, 0), (255, 255, 0)),      # yellow
    ((0.52, 0.55), (0, 0, 255), (0, 0, 255)),          # blue
    ((0.20, 0.78), (0, 255, 0), (0, 255, 0)),          # lime
    ((0.80, 0.78), (255, 0, 255), (255, 0, 255)),      # fuchsia
]
BORDER = (0, 0, 0)
RING = (255, 0, 0)
OUTLINE = (0, 128, 0)


def colour_at(x, y, size):
    """Colour of the point (x, y) in unit coordinates."""
    edge = 1.5 / size if size < 48 else 2.0 / size
    # The frame of the field.
    if x < edge or y < edge or x > 1 - edge or y > 1 - edge:
        return BORDER
    ring_r = 0.11
    disc_r = 0.065
    line = 1.0 / size
    for (mx, my), _, disc in MARKETS:
        d = math.hypot(x - mx, y - my)
        if d <= disc_r:
            return disc
        if d <= disc_r + line * 0.9:
            return OUTLINE
        if d <= ring_r:
            return RING
        if d <= ring_r + line * 0.9:
            return OUTLINE
    dists = sorted((math.hypot(x - mx, y - my), i) for i, ((mx, my), _, _) in enumerate(MARKETS))
    # A thin dark line where two areas meet.
    if dists[1][0] - dists[0][0] < 1.2 / size:
        return BORDER
    return MARKETS[dists[0][1]][1]


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size, size)
                    for k in range(3):
                        acc[k] += c[k]
            n = samples * samples
            row += bytes(round(a / n) for a in acc) + b"\xff"
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (16, 32, 48, 64, 128, 256):
        with open(os.path.join(here, f"orvalis-{size}.png"), "wb") as f:
            f.write(png(size, render(size)))
