#!/usr/bin/python3
"""Times one or two tessgrid builds on 1, 2, 4, 8 and all the CPUs this process may use.

Each case runs with each build once untimed, then RUNS rounds in which every
core count runs each build once, in turn, under `taskset -c` with the last
N of this process's CPUs (tests pinned to two cores take the first two). It reports the medians of the wall time, the CPU
time (user and system) and the peak resident memory (/usr/bin/time -v), and
checks that the two builds wrote the same bytes, or where they did not (a
writer changed) the same pixels. Then, for the last build:
is every case at least as fast on every CPU as on two, and is its peak
memory at most 10 % above the two-CPU figure at every count.

usage: bench/core_scaling.py [BEFORE] AFTER [RUNS]   (tessgrid executables)
NICE=-20 runs every tessgrid at that niceness (as root), for a machine shared
with other work.
"""
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PHOTO = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
ARGS = sys.argv[1:]
RUNS = int(ARGS.pop()) if ARGS and ARGS[-1].isdigit() else 5
if len(ARGS) not in (1, 2):
    raise SystemExit(__doc__)
BUILDS = dict(zip(("before", "after") if len(ARGS) == 2 else ("after",), map(os.path.abspath, ARGS)))
CPUS = sorted(os.sched_getaffinity(0))
COUNTS = [n for n in (1, 2, 4, 8) if n < len(CPUS)] + [len(CPUS)]
CASES = [
    ("3 x 2 JPEG", "jpg", 3, 2),
    ("10 x 10 PNG", "png", 10, 10),
    ("3 x 2 TIFF", "tif", 3, 2),
]

work = tempfile.mkdtemp(prefix="tessio-cores-")


def run_once(tessgrid, cpus, out, cols, rows):
    nice = ["nice", "-n", os.environ["NICE"]] if os.environ.get("NICE") else []
    cmd = ["/usr/bin/time", "-v"] + nice + ["taskset", "-c", ",".join(map(str, CPUS[-cpus:])), tessgrid, "-q",
           "-c", str(cols), "-r", str(rows), "-g", "5", PHOTO, out]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode != 0:
        raise SystemExit(f"failed: {' '.join(cmd)}\n{res.stderr}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", res.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([\d.]+)", res.stderr).group(1))
              for kind in ("User", "System"))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", res.stderr).group(1)) / 1024
    return seconds, cpu, rss


def loadavg():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


print(f"{len(CPUS)} CPUs; niceness {os.environ.get('NICE', '0')}; load average at start {loadavg()}")
print(f"{RUNS} rounds, every core count and build once a round, after one untimed run each; medians\n")

def heads(what):
    return " | ".join(f"{what}, {b}" if len(BUILDS) > 1 else what for b in BUILDS)


def png_rows(path):
    """A PNG's header and its filtered rows, inflated a piece at a time."""
    import struct
    import zlib
    inflate = zlib.decompressobj()
    with open(path, "rb") as f:
        f.read(8)
        while True:
            length, kind = struct.unpack(">I4s", f.read(8))
            data = f.read(length)
            f.read(4)
            if kind == b"IHDR":
                yield data
            elif kind == b"IDAT":
                yield inflate.decompress(data)
            elif kind == b"IEND":
                return


def same_png_rows(a, b):
    """Whether two PNGs have the same header and filtered rows, in little memory."""
    ra, rb = png_rows(a), png_rows(b)
    left, right = b"", b""
    while True:
        while len(left) < 1 << 20:
            piece = next(ra, None)
            if piece is None:
                break
            left += piece
        while len(right) < len(left) or (not left and len(right) < 1 << 20):
            piece = next(rb, None)
            if piece is None:
                break
            right += piece
        n = min(len(left), len(right))
        if left[:n] != right[:n]:
            return False
        if n == 0:
            return not left and not right
        left, right = left[n:], right[n:]


def same_pixels(a, b):
    from PIL import Image, ImageChops
    Image.MAX_IMAGE_PIXELS = None
    with Image.open(a) as x, Image.open(b) as y:
        if x.width * x.height > 300_000_000:
            # Decoded whole, two such pictures would not fit in memory.
            if x.format == "PNG" and y.format == "PNG" and same_png_rows(a, b):
                return True
            raise SystemExit(f"{a}, {b}: too big to compare decoded, and not the same filtered rows")
        if x.mode != y.mode and {x.mode, y.mode} == {"RGB", "RGBA"}:
            x, y = x.convert("RGBA"), y.convert("RGBA")
        return x.size == y.size and x.mode == y.mode and ImageChops.difference(x, y).getbbox() is None


print(f"builds: {', '.join(f'{b} {path}' for b, path in BUILDS.items())}\n")
print(f"| case | CPUs | {heads('wall s')} | {heads('CPU s')} | {heads('peak MiB')} |")
print("| --- | ---: |" + " ---: |" * (3 * len(BUILDS)))
results = {}
notes = []
try:
    for title, ext, cols, rows in CASES:
        outs = {b: os.path.join(work, f"{b}.{ext}") for b in BUILDS}
        for b, tessgrid in BUILDS.items():
            run_once(tessgrid, len(CPUS), outs[b], cols, rows)
        if len(BUILDS) > 1 and not filecmp.cmp(outs["before"], outs["after"], shallow=False):
            if not same_pixels(outs["before"], outs["after"]):
                raise SystemExit(f"{title}: the two builds wrote different pixels")
            notes.append(f"{title}: the two builds wrote different bytes, the same pixels")
        samples = {(n, b): [] for n in COUNTS for b in BUILDS}
        for _ in range(RUNS):
            for n in COUNTS:
                for b, tessgrid in BUILDS.items():
                    samples[n, b].append(run_once(tessgrid, n, outs[b], cols, rows))
        for n in COUNTS:
            med = {b: [statistics.median(s[k] for s in samples[n, b]) for k in range(3)] for b in BUILDS}
            results[title, n] = med["after"]
            cells = ([f"{med[b][0]:.3f}" for b in BUILDS] + [f"{med[b][1]:.2f}" for b in BUILDS]
                     + [f"{med[b][2]:.0f}" for b in BUILDS])
            print(f"| {title} | {n} | {' | '.join(cells)} |", flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"\nload average at end {loadavg()}")
for note in notes:
    print(note)
print()
print(f"| {'after: ' if len(BUILDS) > 1 else ''}target | measured | bound | met |")
print("| --- | ---: | ---: | --- |")
for title, _, _, _ in CASES:
    two = results[title, 2]
    every = results[title, len(CPUS)]
    print(f"| {title}: wall on {len(CPUS)} CPUs / on 2 | {every[0] / two[0]:.3f} | 1 | "
          f"{'yes' if every[0] <= two[0] else 'NO'} |")
    most = max(results[title, n][2] for n in COUNTS)
    met = "yes" if most <= 1.1 * two[2] else "NO"
    print(f"| {title}: most peak memory / on 2 | {most / two[2]:.3f} | 1.10 | {met} |")
