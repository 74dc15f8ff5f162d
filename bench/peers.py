#!/usr/bin/python3
"""Times tessgrid against peers composing the same grid from the same input.

Every case first runs each tool once untimed (page cache, first-run costs;
not ImageMagick, which takes long enough without), then RUNS rounds in which each tool runs once, in turn. It reports the median
wall time, the ratio of tessgrid's median to each peer's, the median peak
resident memory and CPU time (user and system, /usr/bin/time -v) and the
output size, then the targets.
Each tessgrid output and each libvips output is compared pixel by pixel with
Pillow's for the same case, once decoded: the JPEGs too, as all three use
libjpeg at quality 75 and 4:2:0.

libvips is vips_grid (bench/vips_grid.c, one process calling libvips), built
beside tessgrid where libvips' headers were found (BUILD/bench/vips_grid, or
VIPS_GRID=path); else the vips command, through vips' own .v files, and the
table says which. VIPS_PNG_FILTER=none gives vips_grid libvips' own default
PNG filter (none) instead of the adaptive one Pillow and tessgrid use.

usage: bench/peers.py TESSGRID [RUNS]
CASES=key,key (the keys below, e.g. 5k-jpeg-jpeg) runs those cases alone;
PEERS=pillow,libvips those peers alone.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

Image.MAX_IMAGE_PIXELS = None  # the 10x10 grids are bigger than Pillow's guard against bombs
HERE = os.path.dirname(os.path.abspath(__file__))
TESSGRID = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
JPEG_5K = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
PNG_5K = "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"
TOOLS = ("tessgrid",) + tuple(p for p in ("pillow", "libvips", "imagemagick")
                               if p in os.environ.get("PEERS", "pillow,libvips,imagemagick").split(","))
# Debian's ImageMagick policy refuses a side over 16384 pixels.
MAGICK_MAX_SIDE = 16384
VIPS_GRID = os.environ.get("VIPS_GRID") or os.path.join(os.path.dirname(os.path.dirname(TESSGRID)), "bench",
                                                        "vips_grid")
if not os.access(VIPS_GRID, os.X_OK):
    VIPS_GRID = None
VIPS_PNG_FILTER = os.environ.get("VIPS_PNG_FILTER", "all")

work = tempfile.mkdtemp(prefix="tessio-bench-")
JPEG_1080 = os.path.join(work, "flow-1920x1080.jpg")
subprocess.run(["convert", JPEG_5K, "-resize", "1920x1080", "-quality", "92", JPEG_1080], check=True)


def size_of(path):
    with Image.open(path) as im:
        return im.size, im.mode


def commands(src, outs, cols, rows, gap):
    """The shell command of each tool that can make this grid, writing to outs[tool]."""
    (w, h), mode = size_of(src)
    cw, ch = w * cols + gap * (cols + 1), h * rows + gap * (rows + 1)
    png = outs["tessgrid"].endswith(".png")
    tiff = outs["tessgrid"].endswith(".tif")
    cmds = {
        "tessgrid": f"{TESSGRID} -c {cols} -r {rows} -g {gap} {src} {outs['tessgrid']}",
        "pillow": f"/usr/bin/python3 {HERE}/pillow_grid.py {src} {outs['pillow']} {cols} {rows} {gap}",
    }
    if png:
        # transparent bands: an alpha band first (the sources here have none)
        assert mode == "RGB"
        tile = f"{work}/a.v"
        vips_bg = "'0 0 0 0'"
        vips = f"vips bandjoin_const {src} {tile} 255 && "
        magick_bg = "none"
    else:
        tile = src
        vips_bg = "255"
        vips = ""
        magick_bg = "white"
    if VIPS_GRID:
        cmds["libvips"] = (f"{VIPS_GRID} {src} {outs['libvips']} {cols} {rows} {gap} "
                           f"--png-filter {VIPS_PNG_FILTER}")
    else:
        # arrayjoin has no outer margin: embed adds it. Both steps go through
        # vips' own uncompressed format, the cheapest it has.
        saver = "[compression=deflate,predictor=horizontal]" if tiff else ""
        vips += (f"vips arrayjoin \"{' '.join([tile] * (cols * rows))}\" {work}/j.v "
                 f"--across {cols} --shim {gap} --background {vips_bg} && "
                 f"vips embed {work}/j.v '{outs['libvips']}{saver}' {gap} {gap} {cw} {ch} "
                 f"--extend background --background {vips_bg}")
        cmds["libvips"] = vips
    if max(cw, ch) <= MAGICK_MAX_SIDE:
        composite = " ".join(f"{src} -geometry +{gap + c * (w + gap)}+{gap + r * (h + gap)} -composite"
                             for r in range(rows) for c in range(cols))
        # Deflate with the predictor for TIFF, at 8 bits (the canvas is 16);
        # JPEG at the others' quality, where ImageMagick would take the source's.
        settings = ("-depth 8 -compress zip -define tiff:predictor=2" if tiff
                    else "" if png else "-quality 75 -sampling-factor 2x2")
        cmds["imagemagick"] = f"convert -size {cw}x{ch} xc:{magick_bg} {composite} {settings} {outs['imagemagick']}"
    return {t: c for t, c in cmds.items() if t in TOOLS}


def run_once(cmd):
    start = time.perf_counter()
    res = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", cmd], capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if res.returncode != 0:
        raise SystemExit(f"failed: {cmd}\n{res.stderr}")
    rss_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", res.stderr).group(1))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([\d.]+)", res.stderr).group(1))
              for kind in ("User", "System"))
    return seconds, rss_kib, cpu


def same_pixels(a, b):
    """Whether two files hold the same pixels; an opaque RGB picture equals an
    RGBA one whose every pixel is opaque."""
    with Image.open(a) as x, Image.open(b) as y:
        if x.mode != y.mode and {x.mode, y.mode} == {"RGB", "RGBA"}:
            x, y = x.convert("RGBA"), y.convert("RGBA")
        return x.size == y.size and x.mode == y.mode and ImageChops.difference(x, y).getbbox() is None


CASES = [
    ("5k-jpeg-png", "5120x2880 JPEG, 3x2, gap 5, to PNG", JPEG_5K, "png", 3, 2, 5),
    ("5k-jpeg-jpeg", "5120x2880 JPEG, 3x2, gap 5, to JPEG", JPEG_5K, "jpg", 3, 2, 5),
    ("5k-jpeg-1x1-jpeg", "5120x2880 JPEG, 1x1, gap 5, to JPEG", JPEG_5K, "jpg", 1, 1, 5),
    ("5k-jpeg-tiff", "5120x2880 JPEG, 3x2, gap 5, to TIFF", JPEG_5K, "tif", 3, 2, 5),
    ("5k-png-png", "5120x2880 PNG, 3x2, gap 5, to PNG", PNG_5K, "png", 3, 2, 5),
    ("1080-3x2", "1920x1080 JPEG, 3x2, gap 5, to PNG", JPEG_1080, "png", 3, 2, 5),
    ("1080-10x10", "1920x1080 JPEG, 10x10, gap 5, to PNG", JPEG_1080, "png", 10, 10, 5),
    ("1080-10x10-gap0", "1920x1080 JPEG, 10x10, gap 0, to PNG", JPEG_1080, "png", 10, 10, 0),
]

if os.environ.get("CASES"):
    wanted = os.environ["CASES"].split(",")
    CASES = [c for c in CASES if c[0] in wanted]

TARGETS = [
    # case, peer, what, at most
    ("5k-jpeg-png", "pillow", "time", 1 / 5),
    ("5k-jpeg-png", "libvips", "time", 1 / 3),
    ("5k-jpeg-png", "pillow", "memory", 1 / 3),
    ("5k-jpeg-jpeg", "pillow", "time", 2 / 5),
    ("1080-10x10", "pillow", "time", 1 / 15),
    ("1080-10x10-gap0", "pillow", "time", 1 / 15),
]


def loadavg():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


print(f"{len(os.sched_getaffinity(0))} CPUs of {os.cpu_count()}; load average at start {loadavg()}")
if "libvips" in TOOLS:
    print(f"libvips: {VIPS_GRID} (one process), PNG filter {VIPS_PNG_FILTER}" if VIPS_GRID else
          "libvips: the vips command through .v files (no vips_grid beside tessgrid: libvips-dev missing?)")
print(f"runs per tool and case: {RUNS}, alternating, after one untimed run each; medians\n")
print("| case | tool | wall s | tessgrid / tool | CPU s | peak MiB | output MiB |")
print("| --- | --- | ---: | ---: | ---: | ---: | ---: |")
results = {}
try:
    for key, title, src, ext, cols, rows, gap in CASES:
        outs = {t: os.path.join(work, f"out-{t}.{ext}") for t in ("tessgrid", "pillow", "libvips", "imagemagick")}
        cmds = commands(src, outs, cols, rows, gap)
        times, rss, cpu = {t: [] for t in cmds}, {t: [] for t in cmds}, {t: [] for t in cmds}
        for tool, cmd in cmds.items():
            if tool != "imagemagick":  # slow enough without
                run_once(cmd)
        for i in range(RUNS):
            for tool, cmd in cmds.items():
                t, m, c = run_once(cmd)
                times[tool].append(t)
                rss[tool].append(m)
                cpu[tool].append(c)
        for tool in ("tessgrid", "libvips"):
            if "pillow" in cmds and tool in cmds and not same_pixels(outs[tool], outs["pillow"]):
                raise SystemExit(f"{title}: {tool}'s pixels differ from Pillow's")
        med = {t: statistics.median(times[t]) for t in cmds}
        mem = {t: statistics.median(rss[t]) / 1024 for t in cmds}
        size = {t: os.path.getsize(outs[t]) / 2**20 for t in cmds}
        results[key] = (med, mem, size)
        for tool in TOOLS:
            if tool not in cmds:
                print(f"| {title} | {tool} | refused: side over {MAGICK_MAX_SIDE} | | | | |")
                continue
            ratio = "" if tool == "tessgrid" else f"{med['tessgrid'] / med[tool]:.3f}"
            print(f"| {title} | {tool} | {med[tool]:.3f} | {ratio} | {statistics.median(cpu[tool]):.2f} | "
                  f"{mem[tool]:.0f} | {size[tool]:.2f} |", flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"\nload average at end {loadavg()}\n")
print("| target | measured | at most | met |")
print("| --- | ---: | ---: | --- |")
for key, peer, what, limit in TARGETS:
    if key not in results or peer not in results[key][0]:
        continue
    med, mem, _ = results[key]
    value = (med if what == "time" else mem)["tessgrid"] / (med if what == "time" else mem)[peer]
    print(f"| {key}: tessgrid / {peer}, {what} | {value:.3f} | {limit:.3f} | {'yes' if value <= limit else 'NO'} |")
# Every grid ahead of libvips and Pillow.
for key, _, _, _, _, _, _ in CASES:
    for peer in ("pillow", "libvips"):
        if key in results and peer in results[key][0]:
            value = results[key][0]["tessgrid"] / results[key][0][peer]
            print(f"| {key}: tessgrid / {peer}, time | {value:.3f} | 1 | {'yes' if value < 1 else 'NO'} |")
for key in ("1080-10x10", "1080-10x10-gap0"):
    if key not in results or "1080-3x2" not in results:
        continue
    value = results[key][0]["tessgrid"] / results["1080-3x2"][0]["tessgrid"]
    print(f"| {key}: tessgrid / tessgrid 1080-3x2, time | {value:.3f} | 2 | {'yes' if value < 2 else 'NO'} |")
for key, _, _, ext, _, _, _ in CASES:
    if ext == "png" and key in results and "pillow" in results[key][2]:
        _, _, size = results[key]
        value = size["tessgrid"] / size["pillow"]
        print(f"| {key}: tessgrid / pillow, output size | {value:.4f} | 1.030 | {'yes' if value <= 1.03 else 'NO'} |")
