#!/usr/bin/env python3
"""The program as a new user starts it: tessio under its own Xvfb with an
image on its command line. For each input, the time from the start of the
process until its window is mapped (xdotool search --onlyvisible, polled),
until the preview shows (the window's pixels, captured with xwd every 20 ms,
hold the photo's colours), and the peak resident memory of the process
(/usr/bin/time -v). The window is closed with SIGTERM once the preview shows.

    bench/startup_table.py BUILD_DIR [RUNS]

Inputs: a 1920 x 1080 JPEG made from Flow (ImageMagick, quality 92), Flow
itself (5120 x 2880, progressive), Kay (5120 x 2880 PNG) from Debian's
plasma-workspace-wallpapers, and Kay upscaled to 12000 x 8000 by
preview_bench --make-large. Prints a Markdown table of medians.
"""
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
TESSIO = os.path.join(BUILD, "app", "tessio")
BENCH = os.path.join(BUILD, "bench", "preview_bench")
FLOW = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
KAY = "/usr/share/wallpapers/Kay/contents/images/5120x2880.png"
# An empty window has a few hundred colours (text edges); a photo thousands.
PHOTO_COLOURS = 1000

work = tempfile.mkdtemp(prefix="tessio_startup_")
flow_1080 = os.path.join(work, "flow-1920x1080.jpg")
subprocess.run(["convert", FLOW, "-resize", "1920x1080", "-quality", "92", flow_1080], check=True)
large = os.path.join(tempfile.gettempdir(), "tessio_bench_12000x8000.png")
if not os.path.exists(large):
    subprocess.run([BENCH, "--make-large", KAY, large], check=True,
                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

INPUTS = [
    ("1920 x 1080 JPEG", flow_1080),
    ("5120 x 2880 progressive JPEG (Flow)", FLOW),
    ("5120 x 2880 PNG (Kay)", KAY),
    ("12000 x 8000 RGB PNG (Kay upscaled)", large),
]


def colours(window):
    """Distinct pixel values in an xwd capture of `window`; 0 if it failed."""
    capture = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, env=ENV)
    data = capture.stdout
    if capture.returncode != 0 or len(data) < 100:
        return 0
    fields = struct.unpack(">25I", data[:100])
    header_size, height, bits_per_pixel, bytes_per_line, ncolours = (
        fields[0], fields[5], fields[11], fields[12], fields[19])
    if bits_per_pixel != 32:
        raise SystemExit("xwd gave %d bits per pixel" % bits_per_pixel)
    start = header_size + 12 * ncolours
    pixels = data[start:start + bytes_per_line * height]
    # Every third pixel tells as well, for less of the CPU the program needs.
    return len(set(memoryview(pixels).cast("I")[::3]))


def one_run(path):
    env = dict(ENV, LANG="C")
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-v", TESSIO, path], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = start + 60
    tessio = None  # the child of /usr/bin/time
    while tessio is None and time.monotonic() < deadline:
        tessio = (subprocess.run(["pgrep", "-P", str(process.pid)], capture_output=True,
                                 text=True).stdout.split() or [None])[0]
    # By its process, not its name: the last run's window may linger a moment.
    # xdotool's own --sync looks only twice a second.
    window = None
    while window is None and time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", tessio],
                               capture_output=True, text=True, env=ENV)
        window = (found.stdout.split() or [None])[0]
    mapped = time.monotonic() - start
    shown = None
    while time.monotonic() < deadline:
        if colours(window) >= PHOTO_COLOURS:
            shown = time.monotonic() - start
            break
        time.sleep(0.02)
    # End tessio, then read /usr/bin/time's report.
    try:
        os.kill(int(tessio), signal.SIGTERM)
    except ProcessLookupError:
        shown = None  # it ended on its own: no figure from this run
    _, report = process.communicate(timeout=60)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    return mapped, shown, int(peak.group(1)) / 1024 if peak else None


# A display number of its own: Xvfb picks a free one and tells it.
ready_read, ready_write = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(ready_write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(ready_write,))
os.close(ready_write)
with os.fdopen(ready_read) as ready:
    DISPLAY = ":" + ready.readline().strip()
ENV = dict(os.environ, DISPLAY=DISPLAY, QT_QPA_PLATFORM="xcb")
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
try:
    print("| input | window s | preview s | peak MiB |")
    print("|---|---:|---:|---:|")
    for name, path in INPUTS:
        one_run(path)  # page cache and Qt's plugin cache, untimed
        runs = [one_run(path) for _ in range(RUNS)]
        if any(r[1] is None for r in runs):
            print("| %s | no preview within 60 s | | |" % name)
            continue
        print("| %s | %.2f | %.2f | %.0f |" % (name, statistics.median(r[0] for r in runs),
                                                 statistics.median(r[1] for r in runs),
                                                 statistics.median(r[2] for r in runs)))
        sys.stdout.flush()
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)
