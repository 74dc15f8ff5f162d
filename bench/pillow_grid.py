#!/usr/bin/python3
"""The straightforward grid: a new canvas, every tile pasted, the whole canvas encoded."""
import sys
from PIL import Image

src, dst, cols, rows, gap = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
im = Image.open(src)
im.load()
png = dst.lower().endswith(".png")
if png and im.mode == "RGB":
    im = im.convert("RGBA")
bg = (0, 0, 0, 0) if png else (255, 255, 255)
w, h = im.size
canvas = Image.new(im.mode, (w * cols + gap * (cols + 1), h * rows + gap * (rows + 1)), bg)
for r in range(rows):
    for c in range(cols):
        canvas.paste(im, (gap + c * (w + gap), gap + r * (h + gap)))
if dst.lower().endswith((".tif", ".tiff")):
    # Deflate with the horizontal predictor, as tessgrid writes TIFF.
    canvas.save(dst, compression="tiff_adobe_deflate", tiffinfo={317: 2})
else:
    canvas.save(dst)
