#!/usr/bin/python3
"""tessgrid builds side by side on the grids a progressive JPEG's decode bounds.

usage: bench/decode_bench.py [RUNS] NAME=TESSGRID [NAME=TESSGRID ...]

Cases: the 3 x 2 grid (gap 5) of Flow (5120 x 2880, a progressive JPEG, from
Debian's plasma-workspace-wallpapers), of Flow enlarged to 6000 x 4000 (a
baseline JPEG at quality 90, made once in $TMPDIR by ImageMagick) and of that
made progressive without chroma subsampling (cjpeg), as PNG, TIFF and JPEG; each on the last two CPUs and on every CPU the process may use
(taskset -c). One untimed run of every build per case, then RUNS (5) rounds,
each running every build once, in turn: the medians of the wall time and of
the peak resident memory (/usr/bin/time). Every build's file must have the
bytes of the first build's, or else its pixels (Pillow). The load average is
printed before and after. As root, every run is at nice -20.
"""
import os
import statistics
import subprocess
import sys
import tempfile

runs = 5
args = sys.argv[1:]
if args and args[0].isdigit():
    runs = int(args.pop(0))
builds = [a.split("=", 1) for a in args]
if not builds or any(len(b) != 2 for b in builds):
    sys.exit(__doc__)

tmp = os.environ.get("TMPDIR", tempfile.gettempdir())
flow = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
large = os.path.join(tmp, "tessio_sheet_6000x4000.jpg")
if not os.path.exists(large):
    subprocess.run(["convert", flow, "-resize", "6000x4000!", "-quality", "90", large], check=True)
# The same picture progressive, without chroma subsampling: its coefficients
# are 144 MB (2 bytes a sample), which a progressive decode holds.
large_prog = os.path.join(tmp, "tessio_decode_6000x4000_progressive_444.jpg")
if not os.path.exists(large_prog):
    ppm = subprocess.run(["djpeg", large], capture_output=True, check=True).stdout
    with open(large_prog, "wb") as f:
        subprocess.run(["cjpeg", "-progressive", "-sample", "1x1", "-quality", "90"], input=ppm, stdout=f, check=True)

cpus = sorted(os.sched_getaffinity(0))
settings = [(2, f"{cpus[-2]},{cpus[-1]}"), (len(cpus), ",".join(map(str, cpus)))]
nice = ["nice", "-n", "-20"] if os.geteuid() == 0 else []
work = tempfile.mkdtemp(prefix="tessio-decode-bench-")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(tessgrid, cpu_list, src, dst):
    cmd = nice + ["/usr/bin/time", "-f", "%e %M", "taskset", "-c", cpu_list, tessgrid, "-q", "-c", "3", "-r", "2",
                  "-g", "5", src, dst]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True)
    wall, kib = out.stderr.strip().splitlines()[-1].split()
    return float(wall), int(kib) / 1024


def same_pixels(a, b):
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.mode == y.mode and x.tobytes() == y.tobytes()


print(f"load average {load()}; {len(cpus)} CPUs; {runs} runs; {' '.join(nice) or 'niceness 0'}")
header = "| case | CPUs | " + " | ".join(f"{n} s" for n, _ in builds) + " | " + \
    " | ".join(f"{builds[0][0]} / {n}" for n, _ in builds[1:]) + " | " + \
    " | ".join(f"{n} MiB" for n, _ in builds) + " | same |"
print(header)
print("|" + "---|" * (header.count("|") - 1))
for title, src in [("5K progressive JPEG", flow), ("24 Mpx baseline JPEG", large),
                   ("24 Mpx progressive 4:4:4 JPEG", large_prog)]:
    for ext in ["png", "tif", "jpg"]:
        for count, cpu_list in settings:
            outs = [os.path.join(work, f"{i}.{ext}") for i in range(len(builds))]
            for (_, t), o in zip(builds, outs):
                run(t, cpu_list, src, o)
            same = all(open(outs[0], "rb").read() == open(o, "rb").read() or same_pixels(outs[0], o)
                       for o in outs[1:])
            times = [[] for _ in builds]
            peaks = [[] for _ in builds]
            for _ in range(runs):
                for i, ((_, t), o) in enumerate(zip(builds, outs)):
                    wall, mib = run(t, cpu_list, src, o)
                    times[i].append(wall)
                    peaks[i].append(mib)
            med = [statistics.median(t) for t in times]
            row = [f"{title}, 3x2 {ext.upper().replace('TIF', 'TIFF').replace('JPG', 'JPEG')}", str(count)]
            row += [f"{m:.3f}" for m in med]
            row += [f"{med[0] / m:.2f}" for m in med[1:]]
            row += [f"{statistics.median(p):.1f}" for p in peaks]
            row.append("yes" if same else "NO")
            print("| " + " | ".join(row) + " |", flush=True)
print(f"load average {load()}")
