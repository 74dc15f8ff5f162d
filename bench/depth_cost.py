#!/usr/bin/env python3
"""The cost of a 16-bit grid beside the 8-bit grid of the same size.

Each case composes the same picture twice with tessgrid, once from a 16-bit
PNG and once from the same picture rounded to 8 bits (v / 257, as libpng
rounds), and reports the median wall time and the peak resident memory
(GNU time's %e and %M) of `runs` runs each.

    bench/depth_cost.py build/cli/tessgrid [--runs 3]

The sources are made here with zlib alone: monkey16.png from the test data
(a 16-bit photo, 149 x 227) and a 2000 x 1500 16-bit RGB picture of smooth
gradients and noise in every bit, as a camera's raw conversion gives.
"""
import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MONKEY = os.path.join(HERE, "..", "tests", "data", "jpeg", "monkey16.png")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, width, height, channels, depth, rows):
    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 6))
                + chunk(b"IEND", b""))


def read_png_16(path):
    """A non-interlaced 16-bit PNG's size, channels and rows (unfiltered)."""
    data = open(path, "rb").read()
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = ihdr
    assert depth == 16 and interlace == 0
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    bpp, stride = 2 * channels, 2 * channels * width
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def to_8_bits(row):
    return bytes((((row[i] << 8) | row[i + 1]) * 255 + 32767) // 65535 for i in range(0, len(row), 2))


def make_sources(folder):
    width, height, channels, rows = read_png_16(MONKEY)
    monkey16 = os.path.join(folder, "monkey16.png")
    monkey8 = os.path.join(folder, "monkey8.png")
    write_png(monkey16, width, height, channels, 16, rows)
    write_png(monkey8, width, height, channels, 8, [to_8_bits(r) for r in rows])

    rng = random.Random(7)
    width, height = 2000, 1500
    rows16 = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            for c in range(3):
                v = (x * 29 + y * 17 + c * 9000) % 50000 + 4000 + rng.randrange(2048)
                row += struct.pack(">H", v)
        rows16.append(bytes(row))
    field16 = os.path.join(folder, "field16.png")
    field8 = os.path.join(folder, "field8.png")
    write_png(field16, width, height, 3, 16, rows16)
    write_png(field8, width, height, 3, 8, [to_8_bits(r) for r in rows16])
    return [("monkey16.png, 149 x 227 RGB", monkey8, monkey16, 60, 40, 5),
            ("2000 x 1500 RGB, noise in every bit", field8, field16, 4, 4, 10)]


def run(tessgrid, src, dst, cols, rows, gap, runs):
    times, peaks = [], []
    for _ in range(runs):
        out = subprocess.run(["/usr/bin/time", "-f", "%e %M", tessgrid, "-q", "-c", str(cols), "-r", str(rows),
                              "-g", str(gap), "-b", "#336699", src, dst],
                             check=True, capture_output=True, text=True)
        seconds, kib = out.stderr.strip().splitlines()[-1].split()
        times.append(float(seconds))
        peaks.append(int(kib) / 1024)
    return statistics.median(times), max(peaks), os.path.getsize(dst)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tessgrid")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        print("| source | grid | output | 8-bit s | 16-bit s | ratio | 8-bit MiB | 16-bit MiB | ratio | 16-bit file MiB |")
        print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
        for name, eight, sixteen, cols, rows, gap in make_sources(folder):
            for ext in ("png", "jpg"):
                dst = os.path.join(folder, "grid." + ext)
                t8, m8, _ = run(args.tessgrid, eight, dst, cols, rows, gap, args.runs)
                t16, m16, size = run(args.tessgrid, sixteen, dst, cols, rows, gap, args.runs)
                print(f"| {name} | {cols} x {rows}, gap {gap} | {ext.upper()} | {t8:.2f} | {t16:.2f} | "
                      f"{t16 / t8:.2f} | {m8:.0f} | {m16:.0f} | {m16 / m8:.2f} | {size / 2**20:.1f} |")
                sys.stdout.flush()


if __name__ == "__main__":
    main()
