#!/usr/bin/env python3
"""Draws the About window's logo (1260 x 691, RGBA) and writes it as a PNG
and as the byte table the desktop program embeds.

    scripts/make_about_logo.py desktop/src/app/assets
"""
import math
import struct
import sys
import zlib
from pathlib import Path

W, H = 1260, 691


def pixel(x, y):
    # Night-blue backdrop, lighter towards the middle.
    t = y / (H - 1)
    glow = max(0.0, 1.0 - math.hypot((x - W / 2) / (W * 0.55), (y - H / 2) / (H * 0.6)))
    r = int(12 + 20 * glow)
    g = int(16 + 26 * glow + 6 * (1 - t))
    b = int(34 + 60 * glow + 10 * (1 - t))
    # Marquee stripes along the top and bottom.
    for band, (cr, cg, cb) in ((40, (255, 170, 40)), (H - 52, (60, 200, 255))):
        if band <= y < band + 12:
            k = 0.55 + 0.45 * math.sin(x / 18.0)
            r, g, b = int(cr * k), int(cg * k), int(cb * k)
    # A broad "V" of two bands meeting at the bottom centre.
    cx, top, bottom = W / 2, 120, H - 110
    if top <= y <= bottom:
        f = (y - top) / (bottom - top)
        half = 300 * (1 - f) + 20
        for edge in (cx - half, cx + half):
            d = abs(x - edge)
            if d < 46:
                k = 1 - d / 46
                r = int(r + (230 - r) * k)
                g = int(g + (90 - g) * k)
                b = int(b + (255 - b) * k)
    return r, g, b, 255


def png(width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    rows = [bytes(c for x in range(W) for c in pixel(x, y)) for y in range(H)]
    data = png(W, H, rows)
    (out / "about_logo.png").write_bytes(data)
    lines = ["// The About window's logo, a PNG drawn by scripts/make_about_logo.py."]
    for i in range(0, len(data), 20):
        lines.append(", ".join(str(v) for v in data[i:i + 20]) + ",")
    (out / "about_logo_png.inc").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
