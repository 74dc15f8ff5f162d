#!/usr/bin/python3
"""The cost of progress reporting and cancel polling, on the cases of peers.py.

Times, in separate processes taking turns, one untimed run each first:
  before     tessgrid BEFORE, a build without progress reporting
  tessgrid   tessgrid of this build, standard error a pipe (callback called, no bar)
  terminal   the same on a pseudo-terminal (the bar drawn)
  plain      progress_bench plain: the six-argument create_image of this build
  progress   progress_bench progress: Options with a cancel flag and a callback
and prints the medians of the wall time and of the CPU time (user and
system, from getrusage), and their ratios.

usage: bench/progress_cost.py BUILD BEFORE_TESSGRID [RUNS]
"""
import os
import pty
import resource
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
BEFORE = os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 11
TESSGRID = os.path.join(BUILD, "cli", "tessgrid")
BENCH = os.path.join(BUILD, "bench", "progress_bench")
JPEG_5K = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
PNG_5K = "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"

work = tempfile.mkdtemp(prefix="tessio-progress-")
JPEG_1080 = os.path.join(work, "flow-1920x1080.jpg")
subprocess.run(["convert", JPEG_5K, "-resize", "1920x1080", "-quality", "92", JPEG_1080], check=True)

CASES = [
    ("5120x2880 JPEG, 3x2, gap 5, to PNG", JPEG_5K, "png", 3, 2, 5),
    ("5120x2880 JPEG, 3x2, gap 5, to JPEG", JPEG_5K, "jpg", 3, 2, 5),
    ("5120x2880 PNG, 3x2, gap 5, to PNG", PNG_5K, "png", 3, 2, 5),
    ("1920x1080 JPEG, 3x2, gap 5, to PNG", JPEG_1080, "png", 3, 2, 5),
    ("1920x1080 JPEG, 10x10, gap 5, to PNG", JPEG_1080, "png", 10, 10, 5),
    ("1920x1080 JPEG, 10x10, gap 0, to PNG", JPEG_1080, "png", 10, 10, 0),
]
VARIANTS = ("before", "tessgrid", "terminal", "plain", "progress")


def command(variant, src, dst, cols, rows, gap):
    grid = ["-c", str(cols), "-r", str(rows), "-g", str(gap), src, dst]
    if variant == "before":
        return [BEFORE] + grid
    if variant in ("tessgrid", "terminal"):
        return [TESSGRID] + grid
    return [BENCH, variant, src, dst, str(cols), str(rows), str(gap)]


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(variant, cmd):
    """(wall s, CPU s) of one run."""
    cpu = children_cpu()
    if variant == "terminal":
        master, slave = pty.openpty()
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        while True:
            try:
                if not os.read(master, 4096):
                    break
            except OSError:
                break
        code = proc.wait()
        elapsed = time.perf_counter() - start
        os.close(master)
    else:
        start = time.perf_counter()
        code = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode
        elapsed = time.perf_counter() - start
    if code != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return elapsed, children_cpu() - cpu


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


print(f"load average at the start: {loadavg()}; {RUNS} runs per variant and case, in turn; medians\n")
header = ("| case | measure | " + " | ".join(VARIANTS) + " | tessgrid / before | progress / plain |\n"
          + "| --- | --- |" + " ---: |" * (len(VARIANTS) + 2))
print(header)
for title, src, ext, cols, rows, gap in CASES:
    dst = os.path.join(work, "out." + ext)
    times = {v: [] for v in VARIANTS}
    for v in VARIANTS:
        run_once(v, command(v, src, dst, cols, rows, gap))
    for _ in range(RUNS):
        for v in VARIANTS:
            times[v].append(run_once(v, command(v, src, dst, cols, rows, gap)))
    os.remove(dst)
    for i, measure in enumerate(("wall s", "CPU s")):
        med = {v: statistics.median(t[i] for t in times[v]) for v in VARIANTS}
        print(f"| {title} | {measure} | " + " | ".join(f"{med[v]:.3f}" for v in VARIANTS)
              + f" | {med['tessgrid'] / med['before']:.3f} | {med['progress'] / med['plain']:.3f} |", flush=True)
print(f"\nload average at the end: {loadavg()}")
os.remove(JPEG_1080)
os.rmdir(work)
