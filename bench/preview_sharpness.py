#!/usr/bin/python3
"""How sharp the live preview looks, at each screen scale.

Starts the real program under its own Xvfb with QT_SCALE_FACTOR set, with a
picture of text and thin lines as its input (the default 3 x 2 grid, separator
5), takes a screenshot once the preview has settled, and crops the grid as
shown. Two pictures: "lines", text with combs of one- and two-pixel lines 12
pixels apart and a fan of diagonals, near what a reduced copy can hold; and
"text", the same text with a few thin lines far apart. The same grid is composed at full size with Pillow and reduced with
Lanczos to the size shown. The measure is the variance of a Laplacian over
the preview as shown, divided by the same over the Lanczos reduction: 1 is
as sharp as Lanczos, lower is softer.

    bench/preview_sharpness.py [--tessio build/app/tessio] [--scales 1 2] [--pictures lines text]
                               [--keep DIR]

Needs Xvfb, xwd (x11-apps) and Pillow (python3-pil).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

COLS, ROWS, GAP = 3, 2, 5  # the window's defaults
MAGENTA = (255, 0, 255)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def make_input(path, picture):
    """1200 x 800: text at several sizes, thin lines, and a magenta frame by
    which the tiles are found on the screen."""
    image = Image.new("RGB", (1200, 800), "white")
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, 1199, 799], outline=MAGENTA, width=16)
    y = 40
    for size in (64, 48, 36, 28):
        font = ImageFont.truetype(FONT, size) if os.path.exists(FONT) else ImageFont.load_default()
        draw.text((40, y), "Tessio grid 0123456789", fill="black", font=font)
        y += size + 24
    if picture == "text":
        for i in range(4):
            draw.line([40, 460 + i * 80, 1160, 460 + i * 80], fill="black", width=1 + i % 2)
            draw.line([200 + i * 260, 440, 200 + i * 260, 760], fill="black", width=1)
        image.save(path)
        return image
    for i in range(20):  # a comb of thin lines
        x = 40 + i * 12
        draw.line([x, 420, x, 760], fill="black", width=1 + i % 2)
    for i in range(15):
        y = 420 + i * 22
        draw.line([320, y, 700, y], fill="black", width=1)
    for i in range(12):  # a fan of diagonals
        draw.line([740, 760, 1160, 420 + i * 30], fill=(0, 0, 160), width=1)
    image.save(path)
    return image


def reference_grid(tile, band):
    """The saved grid, bands in the colour the window shows them in."""
    w, h = tile.size
    grid = Image.new("RGB", (w * COLS + GAP * (COLS + 1), h * ROWS + GAP * (ROWS + 1)), band)
    for r in range(ROWS):
        for c in range(COLS):
            grid.paste(tile, (GAP + c * (w + GAP), GAP + r * (h + GAP)))
    # From the first tile's edge to the last one's, as found on the screen.
    return grid.crop((GAP, GAP, grid.width - GAP, grid.height - GAP))


def read_xwd(data):
    """A 24- or 32-bit ZPixmap XWD dump, as xwd writes it."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit("xwd: %d bits per pixel, expected 24 or 32" % bits_per_pixel)
    start = header_size + ncolors * 12
    raw = {(0, 32): "BGRX", (1, 32): "XRGB", (0, 24): "BGR", (1, 24): "RGB"}[(byte_order, bits_per_pixel)]
    return Image.frombuffer("RGB", (width, height), data[start:start + bytes_per_line * height], "raw", raw,
                            bytes_per_line, 1)


def magenta_box(image):
    """The bounding box of the tiles' frames on the screen, or None."""
    r, g, b = image.split()
    mask = Image.eval(r, lambda v: 255 if v > 190 else 0)
    mask = Image.composite(mask, Image.new("L", image.size, 0), Image.eval(g, lambda v: 255 if v < 90 else 0))
    mask = Image.composite(mask, Image.new("L", image.size, 0), Image.eval(b, lambda v: 255 if v > 190 else 0))
    return mask.getbbox()


def laplacian_variance(image):
    grey = image.convert("L")
    w, h = grey.size
    px = list(grey.getdata())
    values = []
    for y in range(1, h - 1):
        row = y * w
        for x in range(1, w - 1):
            i = row + x
            values.append(px[i - 1] + px[i + 1] + px[i - w] + px[i + w] - 4 * px[i])
    mean = sum(values) / len(values)
    return sum((v - mean) ** 2 for v in values) / len(values)


def start_xvfb(size):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + display


def screenshot(display):
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                          capture_output=True).stdout
    return read_xwd(data)


def settled_preview(display, timeout=30.0):
    """The screen once the preview has been drawn and stays the same."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        time.sleep(0.4)
        shot = screenshot(display)
        if magenta_box(shot) and last is not None and shot.tobytes() == last.tobytes():
            return shot
        last = shot
    raise SystemExit("the preview did not settle within %.0f s" % timeout)


def measure(tessio, scale, input_path, tile, keep, name):
    xvfb, display = start_xvfb("1600x1200")
    env = dict(os.environ, DISPLAY=display, QT_SCALE_FACTOR=str(scale), QT_QPA_PLATFORM="xcb",
               LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
    program = subprocess.Popen([tessio, input_path], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        shot = settled_preview(display)
    finally:
        program.terminate()
        program.wait(10)
        xvfb.terminate()
        xvfb.wait(10)
    box = magenta_box(shot)
    shown = shot.crop(box)
    # A band's colour: the label's background just left of the first tile.
    band = shot.getpixel((box[0] - 3, (box[1] + box[3]) // 2))
    lanczos = reference_grid(tile, band).resize(shown.size, Image.LANCZOS)
    got, ref = laplacian_variance(shown), laplacian_variance(lanczos)
    if keep:
        for what, image in (("screen", shot), ("shown", shown), ("lanczos", lanczos)):
            image.save(os.path.join(keep, "%s_%s_scale%s.png" % (name, what, scale)))
    return shown.size, got, ref


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tessio", default="build/app/tessio")
    parser.add_argument("--scales", nargs="+", default=["1", "2"])
    parser.add_argument("--pictures", nargs="+", default=["lines", "text"], choices=["lines", "text"])
    parser.add_argument("--keep", help="folder for the screenshots and crops")
    args = parser.parse_args()
    for tool in ("Xvfb", "xwd"):
        if not shutil.which(tool):
            raise SystemExit("%s not found (scripts/install-deps)" % tool)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    print("| picture | QT_SCALE_FACTOR | grid shown, device px | Laplacian var. shown | Lanczos | ratio |")
    print("|---|---:|---|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="tessio_sharp_") as folder:
        for picture in args.pictures:
            input_path = os.path.join(folder, picture + ".png")
            tile = make_input(input_path, picture)
            for scale in args.scales:
                size, got, ref = measure(os.path.abspath(args.tessio), scale, input_path, tile, args.keep, picture)
                print("| %s | %s | %d x %d | %.0f | %.0f | %.2f |"
                      % (picture, scale, size[0], size[1], got, ref, got / ref))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
