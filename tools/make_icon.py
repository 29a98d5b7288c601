#!/usr/bin/env python3
"""Draws the server's icon, src/serve/assets/favicon.ico: a reflectance
curve with two absorption bands, light on the header's dark blue, at 16 and
32 dots. Run it again only to change the icon; the file is kept in the
repository so that the build needs no Python."""
import math
import struct
import sys

BACKGROUND = (0x22, 0x22, 0x33)
CURVE = (0x99, 0xcc, 0xff)
BAND = (0xff, 0xb0, 0x40)


def reflectance(x):
    """A made-up spectrum over 0..1: rising, with bands at 0.45 and 0.8."""
    base = 0.25 + 0.5 * x
    dip = 0.35 * math.exp(-((x - 0.45) / 0.05) ** 2) + 0.45 * math.exp(-((x - 0.8) / 0.04) ** 2)
    return base - dip * base


def pixels(size):
    rows = []
    margin = size / 8
    for y in range(size):
        row = []
        for x in range(size):
            colour = BACKGROUND
            # distance from the curve, sampled finely along x
            best = 1e9
            for k in range(64):
                u = (x - margin + (k / 63 - 0.5)) / (size - 2 * margin)
                if 0 <= u <= 1:
                    cy = size - margin - reflectance(u) * (size - 2 * margin) * 1.2
                    best = min(best, math.hypot(k / 63 - 0.5, y + 0.5 - cy))
            width = size / 14
            if best < width:
                colour = CURVE
            elif best < width + 1:
                t = best - width
                colour = tuple(round(c * (1 - t) + b * t) for c, b in zip(CURVE, BACKGROUND))
            # the deepest band's centre marked under the curve, as the page marks them
            bx = margin + 0.8 * (size - 2 * margin)
            if abs(x + 0.5 - bx) < max(0.6, size / 32) and y > size - margin:
                colour = BAND
            row.append(colour)
        rows.append(row)
    return rows


def bitmap(size):
    rows = pixels(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = b''.join(bytes((b, g, r, 255)) for row in reversed(rows) for (r, g, b) in row)
    mask = b'\0' * (((size + 31) // 32) * 4 * size)
    return header + data + mask


def main():
    sizes = [16, 32]
    images = [bitmap(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b''.join(images)
    with open(sys.argv[1] if len(sys.argv) > 1 else 'favicon.ico', 'wb') as f:
        f.write(out)


main()
