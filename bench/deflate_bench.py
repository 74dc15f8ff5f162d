#!/usr/bin/python3
"""The deflate table: tessgrid before and after a change to its deflate, side
by side: time and bytes of the 3 x 2 PNG and TIFF grids of a 5120 x 2880 photo,
of it reduced to 1920 x 1080, of a 24 Mpx photo and of its 16-bit version, of
a raster sheet and of PDF sheets from PNGs, on two cores and on all.

  bench/deflate_bench.py BEFORE_BUILD AFTER_BUILD [RUNS]

Each case runs each build once untimed, then RUNS rounds (default 5) in which
each runs once, in turn, pinned by taskset to the CPUs of the row; the medians
are printed as a Markdown table with the load average seen. Every output is
checked (pngcheck, tiffinfo, qpdf --check) and the two builds' outputs are
compared pixel by pixel once decoded by Pillow (a PDF's pictures by their
samples, as qpdf undoes their filters).

Inputs, made once in $TMPDIR from Debian's plasma-workspace-wallpapers: Flow
(5120 x 2880 JPEG), Flow reduced to 1920 x 1080 (ImageMagick, quality 92, as
peers.py has it), Flow upscaled to 6000 x 4000 by ImageMagick (a JPEG at
quality 90, and a 16-bit RGB PNG of it with ImageMagick's Gaussian noise), and
Altai (5120 x 2880 PNG). CASES=16-bit,PDF runs only the cases whose titles
hold one of those words."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

Image.MAX_IMAGE_PIXELS = None
before, after = (os.path.join(b, "cli", "tessgrid") for b in sys.argv[1:3])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
tmp = os.environ.get("TMPDIR", tempfile.gettempdir())
flow = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
altai = "/usr/share/wallpapers/Altai/contents/images/5120x2880.png"
jpeg24 = os.path.join(tmp, "tessio_sheet_6000x4000.jpg")
# Gaussian noise in the low bits, as a camera's are: tessgrid writes a 16-bit
# picture whose samples all repeat their high byte as 8 bits.
png16 = os.path.join(tmp, "tessio_deflate_6000x4000_16bit_noise.png")
# Flow reduced as peers.py reduces it: a short period, smooth rows.
jpeg1080 = os.path.join(tmp, "tessio_deflate_1920x1080.jpg")
if not os.path.exists(jpeg1080):
    subprocess.run(["convert", flow, "-resize", "1920x1080", "-quality", "92", jpeg1080], check=True)
if not os.path.exists(jpeg24):
    subprocess.run(["convert", flow, "-resize", "6000x4000!", "-quality", "90", jpeg24], check=True)
if not os.path.exists(png16):
    subprocess.run(["convert", jpeg24, "-depth", "16", "-attenuate", "0.001", "+noise", "Gaussian",
                    "-define", "png:color-type=2", png16], check=True)
out = tempfile.mkdtemp(prefix="tessio_deflate_bench_")

grid = ["-c", "3", "-r", "2", "-g", "5", "--quiet"]
sheet = ["--sheet", "A4", "--tile", "35x45mm", "--quiet"]
cases = [
    ("1920 x 1080 JPEG, 3x2 PNG", grid, jpeg1080, "png"),
    ("1920 x 1080 JPEG, 3x2 TIFF", grid, jpeg1080, "tiff"),
    ("5K JPEG, 3x2 PNG", grid, flow, "png"),
    ("5K JPEG, 3x2 TIFF", grid, flow, "tiff"),
    ("24 Mpx JPEG, 3x2 PNG", grid, jpeg24, "png"),
    ("24 Mpx JPEG, 3x2 TIFF", grid, jpeg24, "tiff"),
    ("24 Mpx 16-bit PNG, 3x2 PNG", grid, png16, "png"),
    ("24 Mpx 16-bit PNG, 3x2 TIFF", grid, png16, "tiff"),
    ("raster sheet, A4 PNG at 300 dpi, 24 Mpx JPEG", sheet, jpeg24, "png"),
    ("PDF sheet, 5K PNG", sheet, altai, "pdf"),
    ("PDF sheet, 24 Mpx 16-bit PNG", sheet, png16, "pdf"),
]
if os.environ.get("CASES"):
    words = os.environ["CASES"].split(",")
    cases = [c for c in cases if any(w in c[0] for w in words)]
cpus = os.sched_getaffinity(0)
ordered = sorted(cpus)
cpu_sets = [("2", ordered[-2:]), (str(len(ordered)), ordered)]


def run(binary, args, src, dst, cpu):
    cmd = ["taskset", "-c", ",".join(map(str, cpu)), binary, *args, src, dst]
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def check(path, ext):
    tool = {"png": ["pngcheck", "-q"], "tiff": ["tiffinfo"], "pdf": ["qpdf", "--check"]}[ext]
    res = subprocess.run(tool + [path], capture_output=True, text=True)
    if res.returncode != 0:
        raise SystemExit(f"{tool[0]} refuses {path}:\n{res.stdout}{res.stderr}")


def pdf_pictures(path):
    """The decoded samples of every picture in a PDF, as qpdf undoes their filters."""
    listing = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, check=True).stdout
    ids = sorted({line.split()[10] for line in listing.splitlines()[2:] if line.strip()}, key=int)
    return [subprocess.run(["qpdf", f"--show-object={i}", "--filtered-stream-data", path],
                           capture_output=True, check=True).stdout for i in ids]


def same(a, b, ext):
    if ext == "pdf":
        return pdf_pictures(a) == pdf_pictures(b)
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.mode == y.mode and ImageChops.difference(x, y).getbbox() is None


def load():
    return " ".join(f"{v:.1f}" for v in os.getloadavg())


print(f"{len(cpus)} CPUs; {runs} rounds a case, medians; load average at start {load()}\n")
print("| case | cores | before s | after s | before / after | before bytes | after bytes | after / before | same pixels |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
for title, args, src, ext in cases:
    for cores, cpu in cpu_sets:
        dst = {w: os.path.join(out, f"{w}.{ext}") for w in ("before", "after")}
        binary = {"before": before, "after": after}
        for w in dst:
            run(binary[w], args, src, dst[w], cpu)
        times = {w: [] for w in dst}
        for _ in range(runs):
            for w in dst:
                times[w].append(run(binary[w], args, src, dst[w], cpu))
        for w in dst:
            check(dst[w], ext)
        size = {w: os.path.getsize(dst[w]) for w in dst}
        med = {w: statistics.median(times[w]) for w in dst}
        print(f"| {title} | {cores} | {med['before']:.3f} | {med['after']:.3f} | {med['before'] / med['after']:.2f} | "
              f"{size['before']:,} | {size['after']:,} | {size['after'] / size['before']:.3f} | "
              f"{'yes' if same(dst['before'], dst['after'], ext) else 'NO'} |", flush=True)
print(f"\nload average at the end {load()}")
