#!/usr/bin/python3
"""What fitting a JPEG grid's Huffman tables costs and saves.

For each case tessgrid writes the grid with its tables fitted (the default)
and with --no-optimize, RUNS times each, the two interleaved, pinned to the
CPUs given (taskset); medians of the wall and CPU time (user + system,
/usr/bin/time). Then the bytes of both files, of jpegtran -optimize on the
--no-optimize file (libjpeg's two passes over the whole file, the smallest
the same coefficients make), and a check that djpeg decodes both files to
the same pixels.

usage: bench/jpeg_optimize.py TESSGRID [RUNS]   (CPUS=0,1 pins to those; all by default)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

TESSGRID = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
CPUS = os.environ.get("CPUS")
FLOW = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"

work = tempfile.mkdtemp(prefix="tessio-jpegopt-")
# Flow as a camera writes it: baseline, 4:2:0, quality 92.
BASELINE = os.path.join(work, "flow-baseline.jpg")
subprocess.run(f"djpeg {FLOW} | cjpeg -quality 92 > {BASELINE}", shell=True, check=True)
GREY = os.path.join(work, "flow-grey.jpg")
subprocess.run(f"djpeg -grayscale {FLOW} | cjpeg -quality 92 > {GREY}", shell=True, check=True)

CASES = [
    ("Flow, 3 x 2 (the default grid)", FLOW, []),
    ("Flow, 1 x 1 frame", FLOW, ["-c", "1", "-r", "1"]),
    ("Flow baseline 4:2:0, 4 x 3, gap 7", BASELINE, ["-c", "4", "-r", "3", "-g", "7"]),
    ("Flow grey, 3 x 2, gap 13, 4:4:4 asked", GREY, ["-g", "13", "--subsampling", "444"]),
    ("Flow, 3 x 2, quality 90, 4:4:4", FLOW, ["--quality", "90", "--subsampling", "444"]),
]


def run(cmd):
    pin = ["taskset", "-c", CPUS] if CPUS else []
    start = time.perf_counter()
    res = subprocess.run(["/usr/bin/time", "-f", "%U %S"] + pin + cmd, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if res.returncode:
        raise SystemExit(f"failed: {' '.join(cmd)}\n{res.stderr}")
    user, system = map(float, res.stderr.strip().splitlines()[-1].split())
    return wall, user + system


def pixels(path):
    res = subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True)
    if res.stderr:
        raise SystemExit(f"djpeg warned on {path}: {res.stderr.decode()}")
    return res.stdout


print(f"CPUs: {CPUS or 'all'} ({len(os.sched_getaffinity(0))} here); load average at start "
      + " ".join(f"{x:.2f}" for x in os.getloadavg()))
print(f"runs: {RUNS} each, interleaved, after one untimed run each; medians\n")
print("| case | optimised s | --no-optimize s | cost | optimised CPU s | --no-optimize CPU s "
      "| optimised bytes | --no-optimize bytes | jpegtran -optimize bytes | saved |")
print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
for title, src, args in CASES:
    outs = {True: os.path.join(work, "optimized.jpg"), False: os.path.join(work, "standard.jpg")}
    cmds = {o: [TESSGRID, "-q"] + args + ([] if o else ["--no-optimize"]) + [src, outs[o]] for o in outs}
    for o in cmds:
        run(cmds[o])
    times = {o: [] for o in cmds}
    for _ in range(RUNS):
        for o in (True, False):
            times[o].append(run(cmds[o]))
    if pixels(outs[True]) != pixels(outs[False]):
        raise SystemExit(f"{title}: the optimised file decodes to other pixels")
    jpegtran = len(subprocess.run(["jpegtran", "-optimize", "-copy", "all", outs[False]], capture_output=True,
                                  check=True).stdout)
    wall = {o: statistics.median(t[0] for t in times[o]) for o in times}
    cpu = {o: statistics.median(t[1] for t in times[o]) for o in times}
    size = {o: os.path.getsize(outs[o]) for o in outs}
    print(f"| {title} | {wall[True]:.3f} | {wall[False]:.3f} | {wall[True] / wall[False] - 1:+.1%} "
          f"| {cpu[True]:.2f} | {cpu[False]:.2f} | {size[True]:,} | {size[False]:,} | {jpegtran:,} "
          f"| {1 - size[True] / size[False]:.1%} |")
print("\nload average at end " + " ".join(f"{x:.2f}" for x in os.getloadavg()))
