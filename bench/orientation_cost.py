#!/usr/bin/env python3
"""The cost of a turned source: a 10 x 10 PNG grid of a 24 Mpx JPEG stored
upright, against the same picture stored sideways with EXIF orientation 6
(and 3, turned half-way), which tessgrid turns upright before tiling.

Usage: bench/orientation_cost.py TESSGRID [RUNS]
Prints a Markdown table: median wall seconds and peak resident MiB
(/usr/bin/time -v) over RUNS runs (default 3), after one untimed run."""
import os
import re
import statistics
import subprocess
import sys
import tempfile

from PIL import Image

WIDTH, HEIGHT = 6000, 4000


def photo_like():
    # Smooth gradients with fine noise: about what a camera's JPEG costs.
    base = Image.linear_gradient("L").resize((WIDTH, HEIGHT))
    noise = Image.effect_noise((WIDTH, HEIGHT), 40)
    other = Image.radial_gradient("L").resize((WIDTH, HEIGHT))
    return Image.merge("RGB", (base, noise, other))


def save(picture, path, orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    picture.save(path, quality=90, exif=exif.tobytes())


def run(tessgrid, src, dst):
    out = subprocess.run(["/usr/bin/time", "-v", tessgrid, "-q", "-c", "10", "-r", "10", "-g", "5", src, dst],
                         capture_output=True, text=True, check=True)
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", out.stderr)
    seconds = float(wall.group(2)) * 60 + float(wall.group(3)) + float(wall.group(1) or 0) * 3600
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", out.stderr).group(1))
    return seconds, peak / 1024


def main():
    tessgrid = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    upright = photo_like()
    with tempfile.TemporaryDirectory() as tmp:
        cases = [("stored upright (1)", 1, upright),
                 ("stored sideways (6)", 6, upright.transpose(Image.Transpose.ROTATE_90)),
                 ("stored upside down (3)", 3, upright.transpose(Image.Transpose.ROTATE_180))]
        print("| 24 Mpx JPEG, 10x10, gap 5, to PNG | median wall s | peak MiB |")
        print("| --- | ---: | ---: |")
        for name, orientation, picture in cases:
            src = os.path.join(tmp, "src.jpg")
            save(picture, src, orientation)
            dst = os.path.join(tmp, "grid.png")
            run(tessgrid, src, dst)
            results = [run(tessgrid, src, dst) for _ in range(runs)]
            print(f"| {name} | {statistics.median(r[0] for r in results):.2f} | "
                  f"{max(r[1] for r in results):.0f} |")


if __name__ == "__main__":
    main()
