#!/usr/bin/python3
"""Runs tessio on its own X server and drops files on its preview area from
another program, through the X server's drag and drop (XDND), as a person
drags a file from a file manager: the mouse is pressed on the other
program's window, moved onto the preview and let go. A PNG is dropped, then
a HEIC (with a space in its name), then a TIFF (written by Pillow, read by
one of Qt's plug-ins); each must be loaded: the open button shows the
file's name and the label under it its path, read as a screen reader reads
them, and the preview shows a 3 x 2 grid of the picture's colours. Then a
text file is dropped: refused, and the TIFF stays.

Usage: e2e_drop.py PATH_TO_TESSIO PATH_TO_DRAG_SOURCE TEST_DATA_DIR
Set E2E_KEEP_DIR to a folder to keep the screenshots.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from e2e import Failure, check, run, screenshot, stop, wait_for  # noqa: E402
from xsession import SKIPPED, XSession, XSessionError, end_on_sigterm, keeper, missing  # noqa: E402
import atspi  # noqa: E402

try:
    from PIL import Image, ImageChops, ImageGrab, ImageStat
except ImportError:
    print("e2e: skipped: Pillow is missing (Debian's python3-pil)", file=sys.stderr)
    sys.exit(SKIPPED)

TITLE = "Image to grid"
SOURCE_TITLE = "tessio drag source"
# Where the other program's window is put, beside tessio's (which is at the
# top left corner: there is no window manager to place it).
SOURCE_AT = (700, 100)
SOURCE_SIZE = (120, 90)
# The window's defaults: 3 columns, 2 rows, 5-pixel bands.
COLS, ROWS, GAP = 3, 2, 5
# How far a drawn tile's mean colour may be from the picture's: the preview is
# a reduced, filtered copy, and the HEIC a lossy one.
MEAN_TOLERANCE = 24


def mean_colour(image):
    return tuple(ImageStat.Stat(image.convert("RGB")).mean)


def grid_aspect(size):
    w, h = size
    return (w * COLS + GAP * (COLS + 1)) / (h * ROWS + GAP * (ROWS + 1))


class DragSource:
    """The other program, holding `path` out to be dragged."""

    def __init__(self, program, path, env):
        self._buffer = b""
        self.process = subprocess.Popen(
            [program, path, str(SOURCE_AT[0]), str(SOURCE_AT[1])], env=env, bufsize=0,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def read_line(self, what, timeout=20):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise Failure(f"timed out waiting for {what}")
            chunk = os.read(self.process.stdout.fileno(), 256)
            if not chunk:
                raise Failure(f"the drag source ended before {what}")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode().strip()

    def stop(self):
        stop(self.process)


def drag(env, program, path, target, taken):
    """Drags `path` from another program onto the point `target` of the
    screen and lets go: once the window has said it takes it when `taken`.
    Returns the source, still running (the target reads the dragged data
    from it after the drop), and what the target made of the drop: "copy"
    when it took it, "ignore" when it refused it."""
    source = DragSource(program, path, env)
    try:
        found = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{SOURCE_TITLE}$", timeout=30)
        check(found.returncode == 0, "the drag source's window did not appear")
        x0, y0 = SOURCE_AT[0] + SOURCE_SIZE[0] // 2, SOURCE_AT[1] + SOURCE_SIZE[1] // 2
        run(env, "xdotool", "mousemove", "--sync", str(x0), str(y0))
        run(env, "xdotool", "mousedown", "1")
        check(source.read_line("the drag to start") == "dragging", "the drag source did not start a drag")
        # In steps, as a hand moves: the target is told where the pointer is
        # at each one and answers whether it would take the drop there.
        x1, y1 = target
        steps = 16
        for i in range(1, steps + 1):
            run(env, "xdotool", "mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
            time.sleep(0.03)
        if taken:
            while source.read_line("the window to take the drag") != "over copy":
                pass
        else:
            # A refusal changes nothing that could be waited for.
            time.sleep(0.5)
        run(env, "xdotool", "mouseup", "1")
        while True:
            line = source.read_line("the end of the drag")
            if not line.startswith("over "):
                return source, line
    except BaseException:
        source.stop()
        raise


def preview_grid(shot, area, background, picture):
    """The preview area of `shot` when it shows a 3 x 2 grid of a picture of
    the size and mean colour of `picture` (a (size, mean) pair); else None.
    What is not the empty area's colour is the grid: its outline must have
    the grid's proportions, and each of its six cells the picture's mean."""
    x, y, w, h = area
    # Inside the frame.
    crop = shot.crop((x + 3, y + 3, x + w - 3, y + h - 3))
    size, mean = picture
    empty = Image.new("RGB", crop.size, background)
    r, g, b = ImageChops.difference(crop, empty).split()
    differs = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v > 12 else 0)
    box = differs.getbbox()
    if box is None:
        return None
    left, top, right, bottom = box
    if right - left < 60 or bottom - top < 40:
        return None
    aspect = (right - left) / (bottom - top)
    if abs(aspect / grid_aspect(size) - 1) > 0.06:
        return None
    for row in range(ROWS):
        for col in range(COLS):
            cell = (left + (right - left) * col // COLS, top + (bottom - top) * row // ROWS,
                    left + (right - left) * (col + 1) // COLS, top + (bottom - top) * (row + 1) // ROWS)
            stat = ImageStat.Stat(crop.crop(cell), differs.crop(cell))
            covered = stat.count[0] / ((cell[2] - cell[0]) * (cell[3] - cell[1]))
            if covered < 0.8 or max(abs(a - b) for a, b in zip(stat.mean, mean)) > MEAN_TOLERANCE:
                return None
    return crop


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tessio, source_program, data = (os.path.abspath(arg) for arg in sys.argv[1:])
    absent = missing("Xvfb", "xdotool", "heif-enc")
    reason = atspi.available()
    if absent or reason:
        print("e2e: skipped: missing", ", ".join(absent + ([reason] if reason else [])), file=sys.stderr)
        return SKIPPED
    keep = os.environ.get("E2E_KEEP_DIR")
    work = tempfile.mkdtemp(prefix="tessio_e2e_")
    server = bus = app = source = None
    shoot = None  # the window's screenshot, once there is a window

    end_on_sigterm()
    keep_file = keeper(keep)

    try:
        server = XSession(os.path.join(work, "xvfb.log"))
        display = server.start()
        bus = atspi.SessionBus()
        bus.start()
        env = dict(os.environ)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", LC_ALL="C", LANG="C", LANGUAGE="",
                   TMPDIR=work, XDG_RUNTIME_DIR=work, HOME=work,
                   DBUS_SESSION_BUS_ADDRESS=bus.address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)

        png = os.path.join(data, "jpeg", "vgl_5674_0098.png")
        photo = os.path.join(data, "jpeg", "testorig.jpg")
        # A name with a space, which the URL carries as %20.
        heic = os.path.join(work, "holiday photo.heic")
        made = run(env, "heif-enc", "-q", "90", "-o", heic, photo, timeout=60)
        check(made.returncode == 0 and os.path.getsize(heic) > 0,
              f"heif-enc made no HEIC: {made.stderr.decode(errors='replace')}")
        # The PNG's picture again, as a TIFF: its grid differs from the HEIC's.
        tiff = os.path.join(work, "scan.tif")
        with Image.open(png) as image:
            image.convert("RGB").save(tiff, "TIFF")
        notes = os.path.join(work, "notes.txt")
        with open(notes, "w") as f:
            f.write("not a picture\n")
        with Image.open(png) as image:
            png_picture = (image.size, mean_colour(image))
        # The HEIC is the photo, lossy: its size, and its mean within a level or two.
        with Image.open(photo) as image:
            heic_picture = (image.size, mean_colour(image))

        app = subprocess.Popen([tessio], env=env, cwd=work, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(work, "tessio.log"), "w"))
        found = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$", timeout=30)
        check(found.returncode == 0, "the window did not appear")
        window = found.stdout.decode().split()[0]
        shoot = lambda: screenshot(env, display, window)  # noqa: E731
        tree = atspi.Accessibles(bus.address)

        def labels():
            return [w for w in tree.widgets("tessio") if w.role in ("label", "graphic")]
        # The preview is the largest of the labels.
        preview = max(wait_for("the window's widgets to a screen reader", labels),
                      key=lambda w: tree.extents(w)[2] * tree.extents(w)[3])
        area = tree.extents(preview)
        check(area[2] >= 200 and area[3] >= 150, f"the preview area is {area}")
        target = (area[0] + area[2] // 2, area[1] + area[3] // 2)

        empty = ImageGrab.grab(xdisplay=display).convert("RGB")
        keep_file("drop-0-empty.png", shoot())
        inside = empty.crop((area[0] + 3, area[1] + 3, area[0] + area[2] - 3, area[1] + area[3] - 3))
        background = max(inside.getcolors(1 << 16))[1]
        check(preview_grid(empty, area, background, png_picture) is None, "a grid is shown before any drop")

        def loaded(path, picture):
            """Waits until the window shows `path` as its input and its grid
            in the preview; returns the screen then."""
            name = os.path.basename(path)

            def names_shown():
                widgets = tree.widgets("tessio")
                return (any(w.role == "push button" and w.name == name for w in widgets)
                        and any(w.role == "label" and w.name == path for w in widgets))
            wait_for(f"the open button to read {name!r} and the label {path!r}", names_shown, timeout=20)

            def grid_drawn():
                shot = ImageGrab.grab(xdisplay=display).convert("RGB")
                return shot if preview_grid(shot, area, background, picture) is not None else None
            return wait_for(f"the preview of {name}", grid_drawn, timeout=20, interval=0.2)

        source, result = drag(env, source_program, png, target, taken=True)
        check(result == "copy", f"the PNG's drop ended as {result!r}, not taken")
        shot = loaded(png, png_picture)
        source.stop()
        keep_file("drop-1-png.png", shoot())
        check(preview_grid(shot, area, background, heic_picture) is None, "the PNG's grid has the photo's colours")
        print("e2e: a PNG dropped from another program was loaded and its grid drawn")

        source, result = drag(env, source_program, heic, target, taken=True)
        check(result == "copy", f"the HEIC's drop ended as {result!r}, not taken")
        shot = loaded(heic, heic_picture)
        source.stop()
        keep_file("drop-2-heic.png", shoot())
        check(preview_grid(shot, area, background, png_picture) is None, "the PNG's grid is still drawn")
        print("e2e: a HEIC dropped from another program was loaded and its grid drawn")

        source, result = drag(env, source_program, tiff, target, taken=True)
        check(result == "copy", f"the TIFF's drop ended as {result!r}, not taken")
        shot = loaded(tiff, png_picture)
        source.stop()
        keep_file("drop-3-tiff.png", shoot())
        check(preview_grid(shot, area, background, heic_picture) is None, "the HEIC's grid is still drawn")
        print("e2e: a TIFF dropped from another program was loaded and its grid drawn")

        source, result = drag(env, source_program, notes, target, taken=False)
        check(result == "ignore", f"the text file's drop ended as {result!r}, not refused")
        source.stop()
        # Nothing is to happen: it is watched for a while that nothing does.
        names = [(w.role, w.name) for w in tree.widgets("tessio")]
        check(("push button", os.path.basename(tiff)) in names and ("label", tiff) in names,
              "the TIFF's name is gone after the text file's drop")
        before = shot.crop((area[0], area[1], area[0] + area[2], area[1] + area[3]))
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            after = ImageGrab.grab(xdisplay=display).convert("RGB")
            now = after.crop((area[0], area[1], area[0] + area[2], area[1] + area[3]))
            check(list(now.getdata()) == list(before.getdata()), "the preview changed after the text file's drop")
            time.sleep(0.25)
        check(names == [(w.role, w.name) for w in tree.widgets("tessio")],
              "the window's texts changed after the text file's drop")
        keep_file("drop-4-txt.png", shoot())
        check(app.poll() is None, "the program ended")
        print("e2e: a text file's drop was refused; the TIFF stays")
        return 0
    except (Failure, XSessionError, atspi.AtspiError) as failure:
        print("e2e: FAILED:", failure, file=sys.stderr)
        if shoot:
            keep_file("drop-failed.png", shoot())
        log = os.path.join(work, "tessio.log")
        if os.path.exists(log):
            sys.stderr.write(open(log).read())
        return 1
    finally:
        if source:
            source.stop()
        stop(app)
        if bus:
            bus.stop()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
