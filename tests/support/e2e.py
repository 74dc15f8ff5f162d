"""What the end-to-end tests share: a failure of their own, waiting for a
condition, running and stopping a program, and a window's picture off the
test's X server.

    from e2e import Failure, check, run, screenshot, stop, wait_for
"""

import subprocess
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, check, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def stop(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run(env, *args, timeout=20):
    return subprocess.run(list(args), env=env, capture_output=True, timeout=timeout)


def window_geometry(env, window):
    out = run(env, "xdotool", "getwindowgeometry", "--shell", window).stdout.decode()
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(env, display, window):
    # Pillow only here: a test that takes no picture runs without it.
    from PIL import ImageGrab

    x, y, w, h = window_geometry(env, window)
    return ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=display).convert("RGB")


def big_photo(size):
    """A photo-like picture: smooth shading with some grain."""
    from PIL import Image

    w, h = size
    shade = Image.linear_gradient("L").resize((w, h))
    grain = Image.effect_noise((w, h), 24)
    return Image.merge("RGB", (shade, grain, Image.linear_gradient("L").rotate(90).resize((w, h))))
