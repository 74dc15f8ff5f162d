#!/usr/bin/python3
"""Runs tessio on its own X server with a large photo and saves a big grid
of it over an existing file, through the real save dialog typed into as a
person would (Ctrl+S, the path, Enter, yes to replacing). While the save
runs, the window must keep drawing: its progress bar is seen to advance.
Then Esc cancels it: the bar goes, a message in the normal (not the error)
colour takes its place and the old file is left byte for byte.

Usage: e2e_save_cancel.py PATH_TO_TESSIO
Set E2E_KEEP_DIR to a folder to keep the screenshots.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from e2e import Failure, big_photo, check, run, screenshot, stop, wait_for  # noqa: E402
from xsession import SKIPPED, XSession, XSessionError, end_on_sigterm, keeper, missing  # noqa: E402

TITLE = "Image to grid"
SAVE_TITLE = "Save generated image"
PHOTO = (6000, 4000)
COLS, ROWS = 10, 10
# Fusion's highlight, the colour of the progress bar's filled part.
HIGHLIGHT = (48, 140, 198)
ERROR_RED = (0xc6, 0x28, 0x28)


def close_to(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def bar_pixels(shot):
    """How much of the status row, the window's last 35 pixels, is drawn in
    the highlight."""
    w, h = shot.size
    return sum(1 for y in range(h - 35, h) for x in range(0, w)
               if close_to(shot.getpixel((x, y)), HIGHLIGHT, 40))


def status_row(shot):
    """The lowest band of the window with anything drawn in it: the status row."""
    w, h = shot.size
    background = shot.getpixel((3, h - 3))
    rows = [y for y in range(h - 3, h // 2, -1)
            if any(max(abs(a - b) for a, b in zip(shot.getpixel((x, y)), background)) > 60
                   for x in range(12, w // 2))]
    if not rows:
        return []
    bottom = rows[0]
    band = [y for y in rows if y > bottom - 20]
    return [shot.getpixel((x, y)) for y in band for x in range(12, w - 12)]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tessio = os.path.abspath(sys.argv[1])
    absent = missing("Xvfb", "xdotool")
    if absent:
        print("e2e: skipped: missing", ", ".join(absent), file=sys.stderr)
        return SKIPPED
    keep = os.environ.get("E2E_KEEP_DIR")
    work = tempfile.mkdtemp(prefix="tessio_e2e_")
    server = app = None
    shoot = None  # the window's screenshot, once there is a window

    end_on_sigterm()
    keep_file = keeper(keep)

    try:
        server = XSession(os.path.join(work, "xvfb.log"))
        display = server.start()
        env = dict(os.environ)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", LC_ALL="C", LANG="C", LANGUAGE="",
                   TMPDIR=work, XDG_RUNTIME_DIR=work, HOME=work)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)

        photo = os.path.join(work, "photo.jpg")
        big_photo(PHOTO).save(photo, quality=90)
        out = os.path.join(work, "out")
        os.mkdir(out)
        old = os.path.join(out, "grid.jpg")
        with open(old, "wb") as f:
            f.write(b"the grid saved yesterday\n")
        before = digest(old)

        app = subprocess.Popen([tessio, photo], env=env, cwd=work, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(work, "tessio.log"), "w"))
        # The title names the photo it opened ("photo.jpg — Image to grid";
        # xdotool matches bytes, and the dash is three of them).
        found = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name",
                    f"^photo\\.jpg .* {TITLE}$", timeout=30)
        check(found.returncode == 0, "the window did not appear")
        window = found.stdout.decode().split()[0]
        run(env, "xdotool", "windowfocus", "--sync", window)
        shoot = lambda: screenshot(env, display, window)  # noqa: E731
        time.sleep(1)

        # From the open button, Tab reaches the columns, then the rows; a
        # spin box entered by Tab has its text selected.
        run(env, "xdotool", "key", "--clearmodifiers", "Tab")
        run(env, "xdotool", "type", "--delay", "50", str(COLS))
        run(env, "xdotool", "key", "--clearmodifiers", "Tab")
        run(env, "xdotool", "type", "--delay", "50", str(ROWS))
        idle = screenshot(env, display, window)
        keep_file("save-0-ready.png", idle)
        check(bar_pixels(idle) == 0, "the highlight colour is in the status row before any save")

        run(env, "xdotool", "key", "--clearmodifiers", "ctrl+s")
        dialog = run(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{SAVE_TITLE}$", timeout=30)
        check(dialog.returncode == 0, "the save dialog did not appear")
        dialog = dialog.stdout.decode().split()[0]
        run(env, "xdotool", "windowfocus", "--sync", dialog)
        time.sleep(0.5)
        run(env, "xdotool", "key", "--clearmodifiers", "ctrl+a")
        run(env, "xdotool", "type", "--delay", "20", old)
        run(env, "xdotool", "key", "--clearmodifiers", "Return")
        # The dialog asks whether to replace the old file, in a box of its
        # own with the same title; yes.
        def dialogs():
            out = run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{SAVE_TITLE}$").stdout.decode().split()
            return out if len(out) >= 2 else None
        question = [w for w in wait_for("the question whether to replace the file", dialogs) if w != dialog][0]
        run(env, "xdotool", "windowfocus", "--sync", question)
        time.sleep(0.5)
        run(env, "xdotool", "key", "--clearmodifiers", "alt+y")
        wait_for("the save dialog to close",
                 lambda: run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{SAVE_TITLE}$").returncode != 0)

        def bar_seen():
            shot = screenshot(env, display, window)
            return shot if bar_pixels(shot) > 0 else None
        first = wait_for("the progress bar", bar_seen, timeout=30, interval=0.2)
        started = time.monotonic()

        def bar_grew():
            shot = screenshot(env, display, window)
            return shot if bar_pixels(shot) > bar_pixels(first) else None
        second = wait_for("the progress bar to advance", bar_grew, timeout=60, interval=0.2)
        keep_file("save-1-running.png", second)
        print(f"e2e: the progress bar advanced, drawn by the window {time.monotonic() - started:.2f} s "
              "into the save")
        check(digest(old) == before, "the old file changed while the save ran")

        run(env, "xdotool", "windowfocus", "--sync", window)
        run(env, "xdotool", "key", "--clearmodifiers", "Escape")

        def bar_gone():
            shot = screenshot(env, display, window)
            return shot if bar_pixels(shot) == 0 else None
        after = wait_for("the progress bar to go", bar_gone, timeout=20, interval=0.2)
        time.sleep(0.5)
        after = screenshot(env, display, window)
        keep_file("save-2-cancelled.png", after)
        row = status_row(after)
        check(row, "nothing is written in the status row after the cancel")
        check(not any(close_to(p, ERROR_RED, 40) for p in row), "the status row shows an error after the cancel")
        check(any(max(p) < 100 for p in row), "no text in the theme's colour in the status row")

        check(digest(old) == before, "the old file changed after the cancel")
        check(sorted(os.listdir(out)) == ["grid.jpg"], f"stray files beside the old one: {os.listdir(out)}")
        check(app.poll() is None, "the program ended")
        print("e2e: a big save through the save dialog was cancelled with Esc; the old file is intact")
        return 0
    except (Failure, XSessionError) as failure:
        print("e2e: FAILED:", failure, file=sys.stderr)
        if shoot:
            keep_file("save-failed.png", shoot())
        log = os.path.join(work, "tessio.log")
        if os.path.exists(log):
            sys.stderr.write(open(log).read())
        return 1
    finally:
        stop(app)
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
