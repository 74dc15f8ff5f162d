#!/usr/bin/python3
"""Times tessgrid against peers composing the same grid from the same input.

Every case runs each tool in turn (alternating), RUNS times, and reports the
median wall time, the ratio of tessgrid's median to each peer's, the median
peak resident memory (/usr/bin/time -v) and the output size.

usage: bench/peers.py TESSGRID [RUNS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESSGRID = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
JPEG_5K = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
PNG_5K = "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"

work = tempfile.mkdtemp(prefix="tessio-bench-")
JPEG_1080 = os.path.join(work, "flow-1920x1080.jpg")
subprocess.run(["convert", JPEG_5K, "-resize", "1920x1080", "-quality", "92", JPEG_1080], check=True)


def size_of(path):
    out = subprocess.run(["vipsheader", "-f", "width", path], capture_output=True, text=True, check=True)
    w = int(out.stdout)
    out = subprocess.run(["vipsheader", "-f", "height", path], capture_output=True, text=True, check=True)
    return w, int(out.stdout)


def commands(src, dst, cols, rows, gap):
    w, h = size_of(src)
    cw, ch = w * cols + gap * (cols + 1), h * rows + gap * (rows + 1)
    png = dst.endswith(".png")
    tiles = " ".join([src] * (cols * rows))
    if png:
        # transparent bands: an alpha band first, then the same layout
        vips = (f"vips bandjoin_const {src} {work}/a.v 255 && "
                f"vips arrayjoin \"{' '.join([work + '/a.v'] * (cols * rows))}\" {work}/j.v "
                f"--across {cols} --shim {gap} --background '0 0 0 0' && "
                f"vips embed {work}/j.v {dst} {gap} {gap} {cw} {ch} --extend background --background '0 0 0 0'")
        magick_bg = "none"
    else:
        vips = (f"vips arrayjoin \"{tiles}\" {work}/j.v --across {cols} --shim {gap} --background 255 && "
                f"vips embed {work}/j.v {dst} {gap} {gap} {cw} {ch} --extend background --background 255")
        magick_bg = "white"
    composite = " ".join(f"{src} -geometry +{gap + c * (w + gap)}+{gap + r * (h + gap)} -composite"
                         for r in range(rows) for c in range(cols))
    return {
        "tessgrid": f"{TESSGRID} -c {cols} -r {rows} -g {gap} {src} {dst}",
        "pillow": f"/usr/bin/python3 {HERE}/pillow_grid.py {src} {dst} {cols} {rows} {gap}",
        "libvips": vips,
        "imagemagick": f"convert -size {cw}x{ch} xc:{magick_bg} {composite} {dst}",
    }


def run_once(cmd):
    res = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", cmd], capture_output=True, text=True)
    if res.returncode != 0:
        raise SystemExit(f"failed: {cmd}\n{res.stderr}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", res.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    rss_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", res.stderr).group(1))
    return seconds, rss_kib


CASES = [
    ("5120x2880 JPEG, 3x2, gap 5, to PNG", JPEG_5K, "png", 3, 2, 5),
    ("5120x2880 JPEG, 3x2, gap 5, to JPEG", JPEG_5K, "jpg", 3, 2, 5),
    ("5120x2880 PNG, 3x2, gap 5, to PNG", PNG_5K, "png", 3, 2, 5),
    ("1920x1080 JPEG, 3x2, gap 5, to PNG", JPEG_1080, "png", 3, 2, 5),
    ("1920x1080 JPEG, 10x10, gap 5, to PNG", JPEG_1080, "png", 10, 10, 5),
    ("1920x1080 JPEG, 10x10, gap 0, to PNG", JPEG_1080, "png", 10, 10, 0),
]

print(f"runs per tool and case: {RUNS}, alternating; medians\n")
print("| case | tool | wall s | tessgrid / tool | peak MiB | output MiB |")
print("| --- | --- | ---: | ---: | ---: | ---: |")
try:
    for title, src, ext, cols, rows, gap in CASES:
        times, rss, sizes = {}, {}, {}
        cmds = {}
        for tool in ("tessgrid", "pillow", "libvips", "imagemagick"):
            cmds[tool] = commands(src, os.path.join(work, f"out-{tool}.{ext}"), cols, rows, gap)[tool]
        runs = RUNS if not (cols * rows > 20) else RUNS
        for i in range(runs):
            for tool, cmd in cmds.items():
                if tool == "imagemagick" and cols * rows > 20 and i >= 1:
                    continue  # one composite per tile: minutes per run, once is enough
                t, m = run_once(cmd)
                times.setdefault(tool, []).append(t)
                rss.setdefault(tool, []).append(m)
                sizes[tool] = os.path.getsize(os.path.join(work, f"out-{tool}.{ext}"))
        ours = statistics.median(times["tessgrid"])
        for tool in cmds:
            med = statistics.median(times[tool])
            n = len(times[tool])
            ratio = "" if tool == "tessgrid" else f"{ours / med:.3f}"
            print(f"| {title} | {tool}{'' if n == RUNS else f' ({n} run)'} | {med:.3f} | {ratio} | "
                  f"{statistics.median(rss[tool]) / 1024:.0f} | {sizes[tool] / 2**20:.1f} |", flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
