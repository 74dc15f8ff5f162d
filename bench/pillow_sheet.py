#!/usr/bin/python3
"""A print sheet the straightforward way with Pillow: the picture resized once
(Lanczos) to fit a 35 x 45 mm tile at 300 dpi, pasted 30 times on a white A4
page with 5 mm margins and 2 mm gaps, saved as PNG at 300 dpi or as PDF."""
import sys
from PIL import Image

src, dst = sys.argv[1], sys.argv[2]
DPI = 300
px = lambda mm: round(mm / 25.4 * DPI)
page_w, page_h = px(210), px(297)
tile_w, tile_h, gap = px(35), px(45), px(2)
cols, rows = 5, 6
im = Image.open(src).convert("RGB")
scale = min(tile_w / im.width, tile_h / im.height)
pic = im.resize((round(im.width * scale), round(im.height * scale)), Image.LANCZOS)
page = Image.new("RGB", (page_w, page_h), (255, 255, 255))
block_w, block_h = cols * tile_w + (cols - 1) * gap, rows * tile_h + (rows - 1) * gap
x0, y0 = (page_w - block_w) // 2, (page_h - block_h) // 2
for r in range(rows):
    for c in range(cols):
        x = x0 + c * (tile_w + gap) + (tile_w - pic.width) // 2
        y = y0 + r * (tile_h + gap) + (tile_h - pic.height) // 2
        page.paste(pic, (x, y))
if dst.lower().endswith(".pdf"):
    page.save(dst, resolution=DPI)
else:
    page.save(dst, dpi=(DPI, DPI))
