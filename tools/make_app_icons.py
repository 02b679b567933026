#!/usr/bin/python3
"""Draws the program's icon for the desktop (hicolor 16 to 256 pixels, a scalable SVG) and
for Windows (penvora.ico) into dist/icons. The picture is the window icon's: a blue tile,
a page with a folded corner and a signature stroke across it. Run from anywhere:
/usr/bin/python3 tools/make_app_icons.py (Debian's python3-pil)."""
import math
import os

from PIL import Image

import make_artwork

DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist", "icons")
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def stroke_points():
    """The signature stroke in 64-unit design coordinates (the same curve as the logo)."""
    pts = []
    for i in range(41):
        t = i / 40.0
        x = 20 + 26 * t
        y = 40 - 8 * math.sin(t * math.pi * 2.2) * (1 - t * 0.4)
        pts.append((x, y))
    return pts


def svg():
    path = " ".join(("M" if i == 0 else "L") + "%.2f,%.2f" % p for i, p in enumerate(stroke_points()))
    return """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="12" ry="12" fill="#2080dc"/>
  <polygon points="16,10 40,10 50,20 50,54 16,54" fill="#ffffff"/>
  <polygon points="40,10 40,20 50,20" fill="#bed7f5"/>
  <path d="%s" fill="none" stroke="#143c8c" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>
  <line x1="20" y1="47" x2="46" y2="47" stroke="#96aac8" stroke-width="1.5"/>
</svg>
""" % path


def main():
    make_artwork.HIDPI = False
    for size in SIZES:
        folder = os.path.join(DIST, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        make_artwork.OUT = folder
        make_artwork.logo(size, "penvora.png")
    os.makedirs(os.path.join(DIST, "scalable"), exist_ok=True)
    with open(os.path.join(DIST, "scalable", "penvora.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    big = Image.open(os.path.join(DIST, "256x256", "penvora.png"))
    big.save(os.path.join(DIST, "penvora.ico"), sizes=[(s, s) for s in (16, 24, 32, 48, 64, 128, 256)])


if __name__ == "__main__":
    main()
