#!/usr/bin/python3
"""Runs tessio on its own X server and uses it as a person would: an image is
put on the clipboard, pasted with Ctrl+V, its preview appears, the copy
button is pressed, and the grid read back from the clipboard must be exact:
as PNG the very bytes the composer wrote, as another kind converted from
them. Then a large photo goes the same way, and the time another program
takes to paste its grid as PNG is printed (not judged).

Usage: e2e_clipboard.py PATH_TO_TESSIO
Set E2E_KEEP_DIR to a folder to keep the screenshots and the copied grid.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from io import BytesIO

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import Failure, big_photo, check, run, screenshot, stop, wait_for  # noqa: E402
from xsession import SKIPPED, XSession, XSessionError, end_on_sigterm, keeper, missing  # noqa: E402

try:
    from PIL import Image
except ImportError:
    print("e2e: skipped: Pillow is missing (Debian's python3-pil)", file=sys.stderr)
    sys.exit(SKIPPED)

TITLE = "Image to grid"
TILE_SIZE = (40, 30)
# Quadrant colours of the tile; a grid of them is easy to find on screen.
QUADRANTS = [(220, 30, 30), (30, 180, 60), (40, 70, 220), (240, 220, 40)]
# The window's defaults: 3 columns, 2 rows, 5-pixel bands.
COLS, ROWS, GAP = 3, 2, 5


def make_tile():
    w, h = TILE_SIZE
    tile = Image.new("RGB", TILE_SIZE)
    for i, colour in enumerate(QUADRANTS):
        x0, y0 = (i % 2) * w // 2, (i // 2) * h // 2
        tile.paste(colour, (x0, y0, x0 + w // 2, y0 + h // 2))
    # A one-pixel mark in a corner, so that a flipped tile shows.
    tile.putpixel((0, 0), (255, 255, 255))
    return tile


def naive_grid(tile):
    w, h = tile.size
    canvas = Image.new("RGBA", (w * COLS + GAP * (COLS + 1), h * ROWS + GAP * (ROWS + 1)), (0, 0, 0, 0))
    rgba = tile.convert("RGBA")
    for row in range(ROWS):
        for col in range(COLS):
            canvas.paste(rgba, (GAP + col * (w + GAP), GAP + row * (h + GAP)))
    return canvas


def count_close(image, colour, tolerance=3):
    r0, g0, b0 = colour
    return sum(1 for (r, g, b) in image.getdata()
               if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance)


def copy_button_point(shot):
    """A point inside the copy button, found the way an eye would: the lowest
    thing drawn above the empty status line down the middle of the window
    is the bottom edge of the copy button, between save and print sheet."""
    w, h = shot.size
    background = shot.getpixel((3, h - 3))
    x = int(w * 0.5)
    for y in range(h - 3, h // 2, -1):
        pixel = shot.getpixel((x, y))
        if max(abs(a - b) for a, b in zip(pixel, background)) > 24:
            return x, y - 8
    raise Failure("copy button not found in the screenshot")


def clipboard_bytes(env, kind, timeout=10):
    result = run(env, "xclip", "-selection", "clipboard", "-t", kind, "-o", timeout=timeout)
    return result.stdout if result.returncode == 0 and result.stdout else None


def clipboard_png(env, timeout=10):
    data = clipboard_bytes(env, "image/png", timeout)
    if data is None:
        return None
    try:
        image = Image.open(BytesIO(data))
        image.load()
        return image
    except OSError:
        return None


def copy_work_file(work):
    names = [name for name in os.listdir(work) if name.startswith("tessio_copy_") and name.endswith(".png")]
    if len(names) != 1:
        raise Failure(f"expected one copy work file in the temporary folder, found {names}")
    with open(os.path.join(work, names[0]), "rb") as f:
        return f.read()


def copy_input(work):
    names = [name for name in os.listdir(work) if name.startswith("tessio_clip_") and name.endswith(".png")]
    if len(names) != 1:
        raise Failure(f"expected one clip work file in the temporary folder, found {names}")
    return os.path.join(work, names[0])


def png_size(data):
    """Width and height from a PNG's header."""
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tessio = os.path.abspath(sys.argv[1])
    absent = missing("Xvfb", "xdotool", "xclip")
    if absent:
        print("e2e: skipped: missing", ", ".join(absent), file=sys.stderr)
        return SKIPPED
    keep = os.environ.get("E2E_KEEP_DIR")
    work = tempfile.mkdtemp(prefix="tessio_e2e_")
    server = app = owner = None

    end_on_sigterm()
    keep_file = keeper(keep)

    try:
        server = XSession(os.path.join(work, "xvfb.log"))
        display = server.start()
        env = dict(os.environ)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", LC_ALL="C", LANG="C", LANGUAGE="",
                   TMPDIR=work, XDG_RUNTIME_DIR=work)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)

        tile = make_tile()
        tile_path = os.path.join(work, "tile.png")
        tile.save(tile_path)

        app = subprocess.Popen([tessio], env=env, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "tessio.log"), "w"))
        found = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$", timeout=30)
        check(found.returncode == 0, "the window did not appear")
        window = found.stdout.decode().split()[0]
        run(env, "xdotool", "windowfocus", "--sync", window)

        before = screenshot(env, display, window)
        keep_file("1-empty.png", before)
        check(all(count_close(before, c) == 0 for c in QUADRANTS),
              "the tile's colours are on screen before any paste")

        # xclip stays in the foreground with -quiet, so that it can be stopped.
        owner = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", tile_path],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the image on the clipboard", lambda: clipboard_png(env))

        run(env, "xdotool", "key", "--clearmodifiers", "ctrl+v")

        def preview_shown():
            shot = screenshot(env, display, window)
            return shot if all(count_close(shot, c) >= 60 for c in QUADRANTS) else None
        pasted = wait_for("the preview of the pasted image", preview_shown)
        keep_file("2-pasted.png", pasted)
        # Six tiles, each quadrant drawn at least once in every one of them.
        check(count_close(pasted, QUADRANTS[0]) >= 6 * 10, "fewer red areas than tiles")

        x, y = copy_button_point(pasted)
        run(env, "xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")

        expected = naive_grid(tile)

        def grid_on_clipboard():
            image = clipboard_png(env)
            return image if image is not None and image.size == expected.size else None
        grid = wait_for("the grid on the clipboard", grid_on_clipboard).convert("RGBA")
        keep_file("3-copied-grid.png", grid)
        keep_file("4-after-copy.png", screenshot(env, display, window))

        check(grid.size == (TILE_SIZE[0] * COLS + GAP * (COLS + 1), TILE_SIZE[1] * ROWS + GAP * (ROWS + 1)),
              f"grid size {grid.size}")
        check(grid.getpixel((GAP, GAP)) == (255, 255, 255, 255), "the first tile's mark is wrong")
        check(grid.getpixel((0, 0))[3] == 0, "the bands are not transparent")
        check(grid.getpixel((GAP + TILE_SIZE[0] + GAP + 30, GAP + TILE_SIZE[1] + GAP + 20))
              == QUADRANTS[3] + (255,), "a tile's pixel is wrong")
        differing = sum(1 for a, b in zip(grid.getdata(), expected.getdata()) if a != b)
        check(differing == 0, f"{differing} pixels of the copied grid differ from the expected grid")
        # Served as the composer wrote it, not encoded again.
        check(clipboard_bytes(env, "image/png") == copy_work_file(work),
              "the clipboard's PNG is not the copy work file's bytes")
        # Another kind is made from it when asked for.
        bmp = clipboard_bytes(env, "image/bmp")
        check(bmp is not None, "no image/bmp on the clipboard")
        bmp = Image.open(BytesIO(bmp)).convert("RGB")
        check(bmp.size == expected.size, f"image/bmp of size {bmp.size}")
        check(bmp.getpixel((GAP, GAP)) == (255, 255, 255) and
              bmp.getpixel((GAP + TILE_SIZE[0] + GAP + 30, GAP + TILE_SIZE[1] + GAP + 20)) == QUADRANTS[3],
              "the image/bmp tiles differ from the grid")
        print("e2e: pasted, previewed and copied a", "x".join(map(str, grid.size)), "grid")

        # A 3 x 2 grid of a 5120 x 2880 photo, pasted by another program.
        photo = big_photo((5120, 2880))
        photo_path = os.path.join(work, "photo.png")
        photo.save(photo_path, compress_level=1)
        tile_bytes = os.path.getsize(copy_input(work))
        stop(owner)
        owner = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", photo_path],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(photo_path, "rb") as f:
            photo_bytes = f.read()
        # Until xclip holds the selection, the window still serves its grid.
        wait_for("the photo on the clipboard", lambda: clipboard_bytes(env, "image/png", timeout=60) == photo_bytes,
                 timeout=60, interval=0.5)
        run(env, "xdotool", "key", "--clearmodifiers", "ctrl+v")
        wait_for("the photo pasted", lambda: os.path.getsize(copy_input(work)) > tile_bytes, timeout=60)
        run(env, "xdotool", "key", "--clearmodifiers", "ctrl+shift+c")
        big = (5120 * COLS + GAP * (COLS + 1), 2880 * ROWS + GAP * (ROWS + 1))

        def big_grid_copied():
            data = clipboard_bytes(env, "image/png", timeout=120)
            return data if data and data[:8] == b"\x89PNG\r\n\x1a\n" and png_size(data) == big else None
        wait_for("the big grid on the clipboard", big_grid_copied, timeout=120, interval=0.5)
        start = time.monotonic()
        data = clipboard_bytes(env, "image/png", timeout=120)
        took = time.monotonic() - start
        check(data == copy_work_file(work), "the big grid's PNG is not the copy work file's bytes")
        pasted_grid = Image.open(BytesIO(data))
        pasted_grid.load()
        check(pasted_grid.size == big, f"big grid of size {pasted_grid.size}")
        check(pasted_grid.getpixel((GAP + 100, GAP + 100))[:3] == photo.getpixel((100, 100))
              and pasted_grid.getpixel((big[0] - GAP - 1, big[1] - GAP - 1))[:3] == photo.getpixel((5119, 2879)),
              "the big grid's tiles differ from the photo")
        print(f"e2e: another program pasted the {big[0]}x{big[1]} grid as image/png ({len(data)} bytes) "
              f"in {took:.2f} s")
        return 0
    except (Failure, XSessionError) as failure:
        print("e2e: FAILED:", failure, file=sys.stderr)
        log = os.path.join(work, "tessio.log")
        if os.path.exists(log):
            sys.stderr.write(open(log).read())
        return 1
    finally:
        stop(app)
        stop(owner)
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
