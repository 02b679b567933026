#!/usr/bin/python3
"""Draws the operator window's artwork (toolbar icons, pen-size dots, logo, arrow, exit
button, start-page picture) into res/img. Run from anywhere: /usr/bin/python3 tools/make_artwork.py (Debian's python3-pil).
Shapes are drawn at four times their size and scaled down, which smooths the edges."""
import math
import os

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "img")
S = 4  # supersampling factor
HIDPI = True  # also write the @2x variants

BLUE = (32, 128, 220, 255)
DARK = (60, 66, 76, 255)
RED = (220, 50, 50, 255)
GREEN = (40, 170, 90, 255)
GREY = (150, 150, 150, 255)
WHITE = (255, 255, 255, 255)


def canvas(w, h):
    img = Image.new("RGBA", (w * S, h * S), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def save(img, name, w, h):
    img.resize((w, h), Image.LANCZOS).save(os.path.join(OUT, name))
    # The same picture at twice the size for high-DPI screens; Qt picks "name@2x.png" itself.
    if HIDPI:
        root, ext = os.path.splitext(name)
        img.resize((2 * w, 2 * h), Image.LANCZOS).save(os.path.join(OUT, root + "@2x" + ext))


def p(*xy):
    """Scales 32-pixel design coordinates to the supersampled canvas."""
    return [v * S for v in xy]


def document(d, fill=WHITE, outline=DARK):
    # A page with a folded corner, used by several icons.
    d.polygon(p(7, 3, 20, 3, 26, 9, 26, 29, 7, 29), fill=fill, outline=outline)
    d.line(p(7, 3, 20, 3, 26, 9, 26, 29, 7, 29, 7, 3), fill=outline, width=2 * S)
    d.line(p(20, 3, 20, 9, 26, 9), fill=outline, width=2 * S)


def text_lines(d, color=GREY, top=13, count=3):
    for i in range(count):
        y = top + 4 * i
        d.line(p(11, y, 22, y), fill=color, width=S * 3 // 2)


def icon_open():
    img, d = canvas(32, 32)
    d.polygon(p(2, 8, 12, 8, 15, 11, 28, 11, 28, 27, 2, 27), fill=(245, 190, 70, 255))
    d.polygon(p(5, 15, 31, 15, 27, 27, 2, 27), fill=(252, 210, 100, 255), outline=(200, 140, 30, 255))
    save(img, "open_32x32.png", 32, 32)


def icon_save():
    img, d = canvas(32, 32)
    d.rounded_rectangle(p(4, 4, 28, 28), radius=3 * S, fill=BLUE)
    d.rectangle(p(9, 4, 23, 12), fill=WHITE)
    d.rectangle(p(18, 6, 21, 11), fill=BLUE)
    d.rectangle(p(8, 17, 24, 28), fill=(230, 240, 250, 255))
    save(img, "save_32x32.png", 32, 32)


def icon_close():
    img, d = canvas(32, 32)
    document(d)
    d.ellipse(p(15, 15, 31, 31), fill=RED)
    d.line(p(19, 19, 27, 27), fill=WHITE, width=2 * S)
    d.line(p(27, 19, 19, 27), fill=WHITE, width=2 * S)
    save(img, "close_32x32.png", 32, 32)


def icon_set_mark():
    img, d = canvas(32, 32)
    document(d)
    d.rectangle(p(10, 17, 23, 25), outline=RED, width=S * 3 // 2)
    # A pen writing into the box.
    d.line(p(14, 23, 29, 8), fill=DARK, width=3 * S)
    d.polygon(p(12, 25, 14, 21, 16, 23), fill=DARK)
    save(img, "set_mark_32x32.png", 32, 32)


def icon_import_template():
    img, d = canvas(32, 32)
    d.rectangle(p(9, 2, 27, 24), fill=(225, 232, 242, 255), outline=GREY, width=S)
    document(d)
    d.rectangle(p(10, 12, 17, 16), outline=RED, width=S)
    d.rectangle(p(10, 20, 17, 24), outline=RED, width=S)
    d.polygon(p(18, 19, 24, 14, 24, 17, 30, 17, 30, 21, 24, 21, 24, 24), fill=GREEN)
    save(img, "import_template_32x32.png", 32, 32)


def icon_clear():
    img, d = canvas(32, 32)
    # An eraser over a scribble.
    d.line(p(3, 27, 8, 22, 12, 26, 16, 21), fill=(90, 90, 200, 255), width=2 * S)
    d.polygon(p(13, 22, 24, 5, 31, 10, 20, 27), fill=(240, 120, 140, 255), outline=DARK)
    d.polygon(p(13, 22, 17, 16, 24, 21, 20, 27), fill=WHITE, outline=DARK)
    d.line(p(4, 29, 28, 29), fill=GREY, width=S)
    save(img, "clear_32x32.png", 32, 32)


def tablet(d, screen):
    d.rounded_rectangle(p(3, 6, 29, 26), radius=3 * S, fill=DARK)
    d.rectangle(p(6, 9, 26, 23), fill=screen)


def icon_offline():
    img, d = canvas(32, 32)
    tablet(d, (200, 200, 200, 255))
    d.ellipse(p(18, 16, 31, 29), fill=RED, outline=WHITE, width=S)
    d.line(p(21.5, 19.5, 27.5, 25.5), fill=WHITE, width=2 * S)
    d.line(p(27.5, 19.5, 21.5, 25.5), fill=WHITE, width=2 * S)
    save(img, "offline_32x32.png", 32, 32)


def icon_online():
    img, d = canvas(32, 32)
    tablet(d, (170, 215, 250, 255))
    d.ellipse(p(18, 16, 31, 29), fill=GREEN, outline=WHITE, width=S)
    d.line(p(21, 23, 24, 26, 28.5, 19.5), fill=WHITE, width=2 * S)
    save(img, "online_32x32.png", 32, 32)


def icon_setting():
    img, d = canvas(32, 32)
    cx = cy = 16 * S
    teeth = []
    for i in range(16):
        a = math.pi * 2 * i / 16
        r = (14 if i % 2 == 0 else 10.5) * S
        teeth.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d.polygon(teeth, fill=(110, 120, 135, 255))
    d.ellipse(p(6.5, 6.5, 25.5, 25.5), fill=(110, 120, 135, 255))
    d.ellipse(p(11, 11, 21, 21), fill=WHITE)
    save(img, "setting_32x32.png", 32, 32)


def dots():
    for n, diameter in ((1, 6), (2, 10), (3, 15)):
        img, d = canvas(24, 24)
        r = diameter / 2
        d.ellipse(p(12 - r, 12 - r, 12 + r, 12 + r), fill=(30, 30, 30, 255))
        save(img, "dot_24x24_%d.png" % n, 24, 24)


def logo(size, name):
    img, d = canvas(size, size)
    k = size / 64.0
    q = lambda *xy: [v * k * S for v in xy]
    d.rounded_rectangle(q(2, 2, 62, 62), radius=12 * k * S, fill=BLUE)
    d.polygon(q(16, 10, 40, 10, 50, 20, 50, 54, 16, 54), fill=WHITE)
    d.polygon(q(40, 10, 40, 20, 50, 20), fill=(190, 215, 245, 255))
    # A signature stroke across the page.
    pts = []
    for i in range(41):
        t = i / 40.0
        x = 20 + 26 * t
        y = 40 - 8 * math.sin(t * math.pi * 2.2) * (1 - t * 0.4)
        pts.append((x * k * S, y * k * S))
    d.line(pts, fill=(20, 60, 140, 255), width=int(3 * k * S), joint="curve")
    d.line(q(20, 47, 46, 47), fill=(150, 170, 200, 255), width=int(1.5 * k * S))
    save(img, name, size, size)


def arrow_down():
    img, d = canvas(16, 16)
    d.polygon(p(3, 6, 13, 6, 8, 11), fill=(80, 80, 80, 255))
    save(img, "arrow_down_16x16.png", 16, 16)


def exit_button():
    img, d = canvas(36, 36)
    d.line(p(12, 12, 24, 24), fill=(120, 120, 120, 255), width=2 * S)
    d.line(p(24, 12, 12, 24), fill=(120, 120, 120, 255), width=2 * S)
    save(img, "exit_36x36.png", 36, 36)


def quick_page_picture():
    w, h = 270, 390
    img = Image.new("RGBA", (w * 2, h * 2), (0, 0, 0, 255))
    d = ImageDraw.Draw(img)
    top, bottom = (40, 140, 230), (120, 200, 250)
    for y in range(h * 2):
        t = y / (h * 2 - 1)
        c = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        d.line([(0, y), (w * 2, y)], fill=c)
    q = lambda *xy: [v * 2 for v in xy]
    # Soft circles in the background, blended onto the gradient.
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ld = ImageDraw.Draw(layer)
    for cx, cy, r, a in ((40, 60, 70, 40), (240, 330, 90, 35), (220, 90, 40, 30)):
        ld.ellipse(q(cx - r, cy - r, cx + r, cy + r), fill=(255, 255, 255, a))
    img = Image.alpha_composite(img, layer)
    d = ImageDraw.Draw(img)
    # A document with a marked signature area and a pen.
    d.rounded_rectangle(q(60, 90, 210, 290), radius=8, fill=(255, 255, 255, 255))
    for i in range(6):
        y = 120 + 18 * i
        d.line(q(80, y, 190 - (30 if i == 5 else 0), y), fill=(200, 210, 225, 255), width=6)
    d.rectangle(q(110, 235, 195, 275), outline=(220, 40, 40, 255), width=4)
    pts = []
    for i in range(31):
        t = i / 30.0
        pts.append(((118 + 70 * t) * 2, (262 - 10 * math.sin(t * math.pi * 2.5)) * 2))
    d.line(pts, fill=(20, 60, 140, 255), width=5, joint="curve")
    d.line(q(200, 180, 150, 255), fill=(60, 66, 76, 255), width=14)
    d.polygon(q(146, 262, 147, 249, 156, 254), fill=(60, 66, 76, 255))
    # A fingerprint-like set of arcs beside it.
    for i in range(5):
        r = 8 + 6 * i
        d.arc(q(70 - r + 10, 250 - r, 70 + r + 10, 250 + r), 200, 340, fill=(255, 255, 255, 220), width=4)
    img.resize((w, h), Image.LANCZOS).convert("RGB").save(os.path.join(OUT, "QuickPage_270x390.png"))


def main():
    os.makedirs(OUT, exist_ok=True)
    icon_open()
    icon_save()
    icon_close()
    icon_set_mark()
    icon_import_template()
    icon_clear()
    icon_offline()
    icon_online()
    icon_setting()
    dots()
    logo(64, "logo_64x64.png")
    arrow_down()
    exit_button()
    quick_page_picture()


if __name__ == "__main__":
    main()
