#!/usr/bin/env python3
"""Draws Runwatch's icons as 64 x 64 PNG files: the application icon (128) and the four tray icons
(131 not running, 132 no analysis or loading, 133 idle, 134 busy). Run it in this folder to write
them again; it needs nothing beyond Python's standard library."""

import math
import struct
import zlib

SIZE = 64
SAMPLES = 4  # per pixel and axis, for smooth edges


def disk(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def polygon(points):
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def thick_line(points, width):
    """A polyline of the given width, as the union of its segments."""
    def near(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2:
                return True
        return False
    return near


def render(layers):
    """layers: (shape, (r, g, b)) painted in order over a transparent background."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour:
                        r += colour[0]; g += colour[1]; b += colour[2]; a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(name, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


WHITE = (255, 255, 255)
EDGE = (40, 40, 40)


def status_icon(fill, sign):
    return [(disk(32, 32, 30), EDGE), (disk(32, 32, 27.5), fill)] + [(s, WHITE) for s in sign]


def cube_icon():
    # An isometric cube with a wave running over its top face.
    c, s = 32, 29
    h = s * math.sin(math.radians(30))
    w = s * math.cos(math.radians(30))
    top = [(c, c - s), (c + w, c - s + h), (c, c), (c - w, c - s + h)]
    left = [(c - w, c - s + h), (c, c), (c, c + s), (c - w, c + h)]
    right = [(c, c), (c + w, c - s + h), (c + w, c + h), (c, c + s)]
    wave = [(c - w * 0.8 + i * w * 1.6 / 20, c - s + h + math.sin(i / 20 * 2 * math.pi * 1.5) * 4)
            for i in range(21)]
    return [(polygon(top), (120, 180, 235)), (polygon(left), (40, 100, 170)),
            (polygon(right), (25, 70, 130)), (thick_line(wave, 3), (250, 200, 40))]


ICONS = {
    128: cube_icon(),
    131: status_icon((130, 130, 130), [box(17, 28, 47, 36)]),                       # grey, a bar
    132: status_icon((230, 160, 20), [ring(32, 32, 14, 9)]),                        # amber, empty circle
    133: status_icon((40, 160, 70), [thick_line([(19, 33), (28, 42), (45, 22)], 7)]),  # green, a tick
    134: status_icon((30, 110, 210), [polygon([(24, 17), (48, 32), (24, 47)])]),       # blue, running
}

if __name__ == "__main__":
    for number, layers in ICONS.items():
        write_png(f"{number}.png", render(layers))
