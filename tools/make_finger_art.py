#!/usr/bin/python3
"""Draws the fingerprint dialog's scanning animation (res/img/finger_scan_256x300.gif).

A stylised fingertip with ridges; a bright scan bar sweeps down and back up, and the
ridges above it are lit. Run from anywhere: python3 tools/make_finger_art.py
Needs Pillow. The output is deterministic, so re-running changes nothing.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 256, 300
SCALE = 3  # drawn large, then reduced, for smooth edges
FRAMES = 24
FRAME_MS = 70

BACKGROUND = (255, 255, 255)
RIDGE_IDLE = (150, 165, 180)
RIDGE_LIT = (30, 140, 205)
OUTLINE = (120, 135, 150)
BAR = (42, 159, 215)

CENTER = (WIDTH / 2, 165)
PAD_RX, PAD_RY = 88, 118  # the fingertip's outline


def ridge_layer(colour):
    """The fingertip's outline and ridges in one colour, on transparency, at full scale."""
    s = SCALE
    img = Image.new("RGBA", (WIDTH * s, HEIGHT * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    cx, cy = CENTER[0] * s, CENTER[1] * s
    # Ridges: a whorl of nested rings around a core a little above the pad's centre; the
    # outer rings run off the pad and are cut by its outline, as on a real fingertip.
    core_y = cy - 22 * s
    for i in range(1, 19):
        rx = (4 + i * 6.0) * s
        ry = (7 + i * 7.6) * s
        box = [cx - rx, core_y - ry, cx + rx, core_y + ry]
        draw.ellipse(box, outline=colour, width=int(2.6 * s))
    # Keep only what lies inside the pad.
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).ellipse(
        [cx - PAD_RX * s, cy - PAD_RY * s, cx + PAD_RX * s, cy + PAD_RY * s], fill=255)
    img.putalpha(Image.composite(img.getchannel("A"), Image.new("L", img.size, 0), mask))
    # The pad's outline.
    ImageDraw.Draw(img).ellipse(
        [cx - PAD_RX * s, cy - PAD_RY * s, cx + PAD_RX * s, cy + PAD_RY * s],
        outline=colour if colour == RIDGE_LIT else OUTLINE, width=int(3 * s))
    return img


def bar_position(frame):
    """The scan bar's height for a frame: down, then back up, eased at both ends."""
    top, bottom = CENTER[1] - PAD_RY - 4, CENTER[1] + PAD_RY + 4
    t = frame / FRAMES
    phase = 2 * t if t < 0.5 else 2 - 2 * t
    eased = 0.5 - 0.5 * math.cos(math.pi * phase)
    return top + (bottom - top) * eased


def make_frame(idle, lit, frame):
    s = SCALE
    y = bar_position(frame)
    img = Image.new("RGBA", idle.size, BACKGROUND + (255,))
    img.alpha_composite(idle)
    # Lit part: everything above the bar.
    reveal = Image.new("L", idle.size, 0)
    ImageDraw.Draw(reveal).rectangle([0, 0, idle.size[0], int(y * s)], fill=255)
    lit_part = lit.copy()
    lit_part.putalpha(Image.composite(lit.getchannel("A"), Image.new("L", idle.size, 0), reveal))
    img.alpha_composite(lit_part)
    # The scan bar with a soft glow.
    glow = Image.new("RGBA", idle.size, (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    left, right = (CENTER[0] - PAD_RX - 14) * s, (CENTER[0] + PAD_RX + 14) * s
    gd.rectangle([left, (y - 5) * s, right, (y + 5) * s], fill=BAR + (90,))
    glow = glow.filter(ImageFilter.GaussianBlur(4 * s))
    img.alpha_composite(glow)
    ImageDraw.Draw(img).rectangle([left, (y - 1) * s, right, (y + 1) * s], fill=BAR + (255,))
    small = img.resize((WIDTH, HEIGHT), Image.LANCZOS).convert("RGB")
    return small


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "res", "img", "finger_scan_256x300.gif")
    idle, lit = ridge_layer(RIDGE_IDLE), ridge_layer(RIDGE_LIT)
    frames = [make_frame(idle, lit, f) for f in range(FRAMES)]
    # One shared palette keeps colours steady from frame to frame.
    palette = frames[len(frames) // 4].quantize(colors=64, method=Image.MEDIANCUT)
    paletted = [f.quantize(palette=palette, dither=Image.NONE) for f in frames]
    paletted[0].save(out, save_all=True, append_images=paletted[1:], duration=FRAME_MS, loop=0,
                     optimize=False, disposal=1)
    print(out)


if __name__ == "__main__":
    main()
