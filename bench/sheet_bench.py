#!/usr/bin/python3
"""Print sheets: as many 35 x 45 mm copies as fit on A4 (30) from a 24 Mpx
photo, by tessgrid and by the peers a user would try.

  bench/sheet_bench.py BUILD_DIR [--runs N] [--only TEXT]

Inputs, made once in $TMPDIR from Debian's plasma-workspace-wallpapers (Flow,
5120 x 2880) upscaled to 6000 x 4000 by ImageMagick: a JPEG at quality 90 and
a 16-bit RGB PNG. Each case runs N times (default 5; peers 3); the median wall
time and the output's size are printed as a Markdown table."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else ""
here = os.path.dirname(os.path.abspath(__file__))
tessgrid = os.path.join(build, "cli", "tessgrid")
tmp = os.environ.get("TMPDIR", tempfile.gettempdir())
wallpaper = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"
jpeg = os.path.join(tmp, "tessio_sheet_6000x4000.jpg")
png16 = os.path.join(tmp, "tessio_sheet_6000x4000_16bit.png")
out = tempfile.mkdtemp(prefix="tessio_sheet_bench_")

if not os.path.exists(jpeg):
    subprocess.run(["convert", wallpaper, "-resize", "6000x4000!", "-quality", "90", jpeg], check=True)
if not os.path.exists(png16):
    subprocess.run(["convert", jpeg, "-depth", "16", "-define", "png:color-type=2", png16], check=True)


def timed(cmd, n):
    times = []
    for _ in range(n):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


sheet = ["--sheet", "A4", "--tile", "35x45mm", "--quiet"]
# A4 at 300 dpi, the tiles 413 x 531 with 24-pixel gaps, as tessgrid plans it.
montage = ["montage", jpeg, "-duplicate", "29", "-tile", "5x6", "-geometry", "413x531+12+12",
           "-background", "white", "miff:-"]
cases = [
    ("tessgrid --version (start-up alone)", [tessgrid, "--version"], None, jpeg, runs),
    ("tessgrid PDF, JPEG source", [tessgrid, *sheet, jpeg, f"{out}/jpeg.pdf"], f"{out}/jpeg.pdf", jpeg, runs),
    ("tessgrid PDF, 16-bit PNG source", [tessgrid, *sheet, png16, f"{out}/png16.pdf"], f"{out}/png16.pdf", png16, runs),
    ("tessgrid PNG 300 dpi, JPEG source", [tessgrid, *sheet, jpeg, f"{out}/jpeg.png"], f"{out}/jpeg.png", jpeg, runs),
    ("tessgrid JPEG 300 dpi, JPEG source", [tessgrid, *sheet, jpeg, f"{out}/jpeg.jpg"], f"{out}/jpeg.jpg", jpeg, runs),
    ("decoding the JPEG alone (djpeg)", ["djpeg", "-outfile", "/dev/null", jpeg], None, jpeg, runs),
    ("Pillow PNG 300 dpi", ["/usr/bin/python3", f"{here}/pillow_sheet.py", jpeg, f"{out}/pillow.png"],
     f"{out}/pillow.png", jpeg, max(1, runs // 3)),
    ("Pillow PDF", ["/usr/bin/python3", f"{here}/pillow_sheet.py", jpeg, f"{out}/pillow.pdf"],
     f"{out}/pillow.pdf", jpeg, max(1, runs // 3)),
    ("ImageMagick montage PNG 300 dpi",
     ["sh", "-c", " ".join(montage) + f" | convert - -gravity center -extent 2480x3508 -density 300 "
                                      f"-units PixelsPerInch {out}/magick.png"], f"{out}/magick.png", jpeg, max(1, runs // 3)),
    ("ImageMagick montage PDF",
     ["sh", "-c", " ".join(montage) + f" | convert - -gravity center -extent 2480x3508 -density 300 "
                                      f"-units PixelsPerInch {out}/magick.pdf"], f"{out}/magick.pdf", jpeg, max(1, runs // 3)),
]

print(f"source JPEG {os.path.getsize(jpeg)} bytes, 16-bit PNG {os.path.getsize(png16)} bytes")
print()
print("| case | median s | output bytes | output / source |")
print("|---|---:|---:|---:|")
for name, cmd, result, source, n in cases:
    if only not in name:
        continue
    try:
        t = timed(cmd, n)
    except subprocess.CalledProcessError:
        # Debian's ImageMagick policy forbids writing PDF.
        print(f"| {name} | refused | | |")
        continue
    if result:
        size = os.path.getsize(result)
        print(f"| {name} | {t:.3f} | {size} | {size / os.path.getsize(source):.3f} |")
    else:
        print(f"| {name} | {t:.3f} | | |")
