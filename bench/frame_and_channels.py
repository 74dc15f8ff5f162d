#!/usr/bin/env python3
"""Two builds of tessgrid side by side on the 5K photo (Flow, 5120 x 2880):
grids without a gap (a PNG with no pixel of transparency) and the 1 x 1 frame
against the 3 x 2 grid, to PNG and JPEG.

Each case runs RUNS times (default 5), the builds interleaved run by run,
pinned with taskset to two CPUs and to every CPU; the table gives the median
wall and CPU seconds (user + system) of each, the peak resident MiB of the
median run and the file's bytes and colour type (pngcheck's words for a PNG).
The load average is printed before and after each pinning.

Usage: bench/frame_and_channels.py BEFORE_TESSGRID AFTER_TESSGRID [TWO_CPUS]
TWO_CPUS is a taskset list (default 2,3).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

FLOW = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
CASES = [
    ("1 x 1, gap 0, PNG", ["-c", "1", "-r", "1", "-g", "0"], ".png"),
    ("3 x 2, gap 0, PNG", ["-c", "3", "-r", "2", "-g", "0"], ".png"),
    ("1 x 1 frame, PNG", ["-c", "1", "-r", "1"], ".png"),
    ("3 x 2, PNG", ["-c", "3", "-r", "2"], ".png"),
    ("1 x 1 frame, JPEG", ["-c", "1", "-r", "1"], ".jpg"),
    ("3 x 2, JPEG", ["-c", "3", "-r", "2"], ".jpg"),
]


def colour_type(path):
    if not path.endswith(".png"):
        return "-"
    said = subprocess.run(["pngcheck", path], capture_output=True, text=True).stdout
    found = re.search(r"\(\d+x\d+, ([^,]+),", said)
    return found.group(1) if found else "?"


def one_run(cpus, tessgrid, args, out, work):
    times = os.path.join(work, "times")
    subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", times, "taskset", "-c", cpus, tessgrid, "-q",
                    *args, FLOW, out], check=True)
    wall, user, system, peak = open(times).read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak) / 1024


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = {"before": sys.argv[1], "after": sys.argv[2]}
    two = sys.argv[3] if len(sys.argv) > 3 else "2,3"
    every = "0-%d" % (os.cpu_count() - 1)
    runs = int(os.environ.get("RUNS", "5"))
    with tempfile.TemporaryDirectory() as work:
        for label, cpus in (("2 CPUs (%s)" % two, two), ("all %d CPUs" % os.cpu_count(), every)):
            print("\n### %s, load average before: %s" % (label, " ".join(open("/proc/loadavg").read().split()[:3])))
            seen = {}
            for _ in range(runs):
                for name, args, ext in CASES:
                    for build, tessgrid in builds.items():
                        out = os.path.join(work, build + ext)
                        seen.setdefault((name, build), []).append(one_run(cpus, tessgrid, args, out, work))
                        seen[(name, build, "file")] = (os.path.getsize(out), colour_type(out))
            print("load average after: %s\n" % " ".join(open("/proc/loadavg").read().split()[:3]))
            print("| case | build | wall s | CPU s | peak MiB | bytes | colour type |")
            print("|---|---|---:|---:|---:|---:|---|")
            for name, _, _ in CASES:
                for build in builds:
                    results = seen[(name, build)]
                    wall = statistics.median(r[0] for r in results)
                    cpu = statistics.median(r[1] for r in results)
                    peak = sorted(results)[len(results) // 2][2]
                    size, kind = seen[(name, build, "file")]
                    print("| %s | %s | %.3f | %.2f | %.0f | %s | %s |"
                          % (name, build, wall, cpu, peak, format(size, ","), kind))


if __name__ == "__main__":
    main()
