#!/usr/bin/python3
"""Damaged JPEGs through a grid and through a PDF sheet: how many of each
kind of damage each refuses, and whether both say the same.

  bench/damaged_jpegs.py BUILD_DIR [--keep DIR] [--list]

From five sound JPEGs (libjpeg-turbo's testorig.jpg, baseline; testprog.jpg,
progressive; cmyk.jpg, Adobe CMYK; and from testorig.jpg by jpegtran a
grey one and one with a restart marker every MCU row), 80 damaged files each,
seeded, so every run makes the same 400:
  flip    50 a byte of the scan data XORed with a random value;
  cut     20 the scan data cut short at 1/40, 3/40, ... and ended with EOI;
  empty    2 the headers with no scan data: EOI in place of the first scan,
           or after its header;
  repair   8 a download cut in the middle and repaired: the rest of the file
           zeros, or the bytes after the cut those from before it (a resumed
           download at the wrong offset), the file's own EOI at the end.
Each goes through `tessgrid -c 1 -r 1 F out.png` and `tessgrid --sheet A6
--tile 35x45mm F out.pdf`. --list prints every file where the two disagree.
"""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

build = sys.argv[1]
tessgrid = os.path.join(build, "cli", "tessgrid")
here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "tests", "data", "jpeg")
work = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else tempfile.mkdtemp(prefix="damaged_jpegs_")
os.makedirs(work, exist_ok=True)


def first_scan(b):
    """The offset of the first SOS marker and of the coded data after its header."""
    at = 2
    while at + 4 <= len(b):
        marker = b[at + 1]
        length = b[at + 2] << 8 | b[at + 3]
        if marker == 0xDA:
            return at, at + 2 + length
        at += 2 + length
    raise ValueError("no scan")


def sources():
    orig = os.path.join(data, "testorig.jpg")
    made = {}
    for name, args in (("grey", ["-grayscale"]), ("restart", ["-restart", "1"])):
        made[name] = subprocess.run(["jpegtran", *args, orig], check=True, capture_output=True).stdout
    out = {"baseline": open(orig, "rb").read(), "progressive": open(os.path.join(data, "testprog.jpg"), "rb").read(),
           "cmyk": open(os.path.join(data, "cmyk.jpg"), "rb").read()}
    out.update(made)
    return out


def damaged(name, b):
    rng = random.Random(name)
    sos, coded = first_scan(b)
    end = len(b) - 2  # EOI
    cases = []
    for i in range(50):
        at = rng.randrange(coded, end)
        c = bytearray(b)
        c[at] ^= rng.randrange(1, 256)
        cases.append((f"flip{i:02d}", bytes(c)))
    for i in range(20):
        at = coded + (end - coded) * (2 * i + 1) // 40
        cases.append((f"cut{i:02d}", b[:at] + b"\xff\xd9"))
    cases.append(("empty-no-scan", b[:sos] + b"\xff\xd9"))
    cases.append(("empty-scan-header", b[:coded] + b"\xff\xd9"))
    for i, fraction in enumerate((0.2, 0.35, 0.5, 0.65)):
        at = coded + int((end - coded) * fraction)
        cases.append((f"repair-zeros{i}", b[:at] + bytes(end - at) + b"\xff\xd9"))
        back = (end - coded) // 10
        resumed = (b[:at] + b[at - back:end])[:end] + b"\xff\xd9"
        cases.append((f"repair-resumed{i}", resumed))
    return cases


def run(path):
    grid = subprocess.run([tessgrid, "-q", "-c", "1", "-r", "1", path, path + ".png"], capture_output=True, text=True)
    pdf = subprocess.run([tessgrid, "-q", "--sheet", "A6", "--tile", "35x45mm", path, path + ".pdf"],
                         capture_output=True, text=True)
    for out in (path + ".png", path + ".pdf"):
        if os.path.exists(out):
            os.remove(out)
    return grid.returncode, grid.stderr.strip(), pdf.returncode, pdf.stderr.strip()


files = []
for source, b in sources().items():
    for kind, c in damaged(source, b):
        path = os.path.join(work, f"{source}-{kind}.jpg")
        with open(path, "wb") as f:
            f.write(c)
        files.append((source, kind.rstrip("0123456789").split("-")[0], path))

with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
    results = list(pool.map(lambda f: run(f[2]), files))

kinds = ["flip", "cut", "empty", "repair"]
rows = {}
disagree = []
for (source, kind, path), (grid_rc, grid_err, pdf_rc, pdf_err) in zip(files, results):
    r = rows.setdefault(kind, [0, 0, 0, 0, 0])
    r[0] += 1
    r[1] += grid_rc != 0
    r[2] += pdf_rc == 0
    r[3] += grid_rc != 0 and pdf_rc == 0
    r[4] += (grid_rc != 0 and pdf_rc != 0 and grid_err == pdf_err)
    if (grid_rc == 0) != (pdf_rc == 0) or (grid_rc != 0 and grid_err != pdf_err):
        disagree.append((path, grid_rc, grid_err, pdf_rc, pdf_err))

print("| damage | files | grid refuses | PDF exit 0 | PDF exit 0, grid refuses | both refuse, same message |")
print("|---|---:|---:|---:|---:|---:|")
total = [0, 0, 0, 0, 0]
for kind in kinds:
    r = rows.get(kind, [0, 0, 0, 0, 0])
    total = [a + b for a, b in zip(total, r)]
    print(f"| {kind} | " + " | ".join(str(v) for v in r) + " |")
print("| all | " + " | ".join(str(v) for v in total) + " |")
if "--list" in sys.argv:
    for path, grid_rc, grid_err, pdf_rc, pdf_err in disagree:
        print(f"{os.path.basename(path)}: grid {grid_rc} {grid_err!r}; PDF {pdf_rc} {pdf_err!r}")
