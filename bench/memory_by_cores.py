#!/usr/bin/python3
"""Peak memory and time of tessgrid builds or settings side by side, on the
grids whose memory grows with the workers: 3 x 2 PNG of a 5120 x 2880 PNG
(held whole), 3 x 2 PNG and TIFF of a 5120 x 2880 and a 6000 x 4000 JPEG
(decoded as the grid is made), the 10 x 10 PNG of the first, and the
3 x 2, 10 x 10 and 10 x 10 gap 0 PNG of a 1920 x 1080 JPEG.

Each variant is LABEL:VAR=VALUE ... (VAR TG picks the tessgrid, TESSIO_THREADS
the workers); every case runs each variant once a round, RUNS rounds after an
untimed one, all under `taskset -c CPUS`; medians of the wall time, the peak
resident memory (and its most) and the CPU time (user and system) from
/usr/bin/time, with the load average before and after.

usage: bench/memory_by_cores.py TESSGRID CPUS RUNS LABEL:VAR=VALUE... [LABEL:...]
  e.g. memory_by_cores.py build-rel/cli/tessgrid 0-14 7 before:TG=old/cli/tessgrid after:
CASES=key,key runs those cases alone.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

if len(sys.argv) < 5:
    raise SystemExit(__doc__)
TESSGRID = os.path.abspath(sys.argv[1])
CPUS, RUNS = sys.argv[2], int(sys.argv[3])
VARIANTS = []
for arg in sys.argv[4:]:
    label, _, rest = arg.partition(":")
    VARIANTS.append((label, dict(kv.split("=", 1) for kv in rest.split())))
tmp = os.environ.get("TMPDIR", tempfile.gettempdir())
flow = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
altai = "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"
jpeg24 = os.path.join(tmp, "tessio_sheet_6000x4000.jpg")
jpeg1080 = os.path.join(tmp, "tessio_flow_1920x1080.jpg")
if not os.path.exists(jpeg24):
    subprocess.run(["convert", flow, "-resize", "6000x4000!", "-quality", "90", jpeg24], check=True)
if not os.path.exists(jpeg1080):  # as peers.py makes it
    subprocess.run(["convert", flow, "-resize", "1920x1080", "-quality", "92", jpeg1080], check=True)
CASES = {
    "5k-png-3x2-png": (altai, (3, 2, 5), "png"),
    "5k-jpeg-3x2-png": (flow, (3, 2, 5), "png"),
    "5k-jpeg-3x2-tiff": (flow, (3, 2, 5), "tif"),
    "24mpx-3x2-png": (jpeg24, (3, 2, 5), "png"),
    "24mpx-3x2-tiff": (jpeg24, (3, 2, 5), "tif"),
    "5k-jpeg-10x10-png": (flow, (10, 10, 5), "png"),
    "1080-3x2-png": (jpeg1080, (3, 2, 5), "png"),
    "1080-10x10-png": (jpeg1080, (10, 10, 5), "png"),
    "1080-10x10-gap0-png": (jpeg1080, (10, 10, 0), "png"),
}
if os.environ.get("CASES"):
    CASES = {k: v for k, v in CASES.items() if k in os.environ["CASES"].split(",")}
out = tempfile.mkdtemp(prefix="tessio_memory_by_cores_")


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg()) + " at " + time.strftime("%H:%M:%S", time.gmtime())


print(f"taskset -c {CPUS}; {RUNS} rounds, each variant once a round, after one untimed run; medians")
print(f"load average {load()}\n")
print("| case | variant | wall s | peak MiB | most MiB | CPU s |")
print("| --- | --- | ---: | ---: | ---: | ---: |")
for name, (src, (cols, rows, gap), ext) in CASES.items():
    seen = {label: [] for label, _ in VARIANTS}
    for round_ in range(RUNS + 1):
        for label, env in VARIANTS:
            e = dict(os.environ)
            e.update(env)
            tessgrid = e.pop("TG", TESSGRID)
            cmd = ["taskset", "-c", CPUS, "/usr/bin/time", "-f", "%M %U %S", tessgrid, "-q", "-c", str(cols),
                   "-r", str(rows), "-g", str(gap), src, os.path.join(out, f"{label}.{ext}")]
            start = time.perf_counter()
            res = subprocess.run(cmd, env=e, capture_output=True, text=True)
            wall = time.perf_counter() - start
            if res.returncode != 0:
                raise SystemExit(f"failed: {' '.join(cmd)}\n{res.stderr}")
            kib, user, system = res.stderr.split()[-3:]
            if round_:
                seen[label].append((wall, int(kib) / 1024, float(user) + float(system)))
    for label, _ in VARIANTS:
        v = seen[label]
        print(f"| {name} | {label} | {statistics.median(x[0] for x in v):.3f} | "
              f"{statistics.median(x[1] for x in v):.1f} | {max(x[1] for x in v):.1f} | "
              f"{statistics.median(x[2] for x in v):.2f} |", flush=True)
print(f"\nload average {load()}")
for f in os.listdir(out):
    os.remove(os.path.join(out, f))
os.rmdir(out)
