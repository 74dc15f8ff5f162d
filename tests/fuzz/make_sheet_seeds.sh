#!/bin/sh
# Builds the seeds of the sheet target: sheets of every kind (papers, tile
# sizes, labels from the catalogue and made up, documents, bleeds, marks,
# crops, turns, calibrations), most of them valid, each of a committed test
# picture or with a picture file after the settings.
# Usage: make_sheet_seeds.sh DATA_DIR OUT_DIR
set -eu
data=$1
out=$2
mkdir -p "$out"
python3 - "$data" "$out" <<'PY'
import sys
data, out = sys.argv[1:]
pictures = [data + "/jpeg/testorig.jpg", data + "/pngsuite/basn6a08.png", data + "/jpeg/monkey16.png",
            data + "/gif/palette.gif", data + "/pngsuite/basn0g16.png"]
count = 96
for i in range(count):
    b = [0] * 48
    b[0] = i % 4                      # threads; the orientation applied or not
    b[1] = (i * 37) % 224             # which committed picture
    b[2] = (i * 5) % 12 if i % 5 else 128 + i % 100   # a known paper, or one of its own size
    b[3], b[4] = (i * 13) % 256, (i * 29) % 256
    b[5] = i % 3                      # orientation
    b[6] = (i // 3) % 3               # tile size
    b[7], b[8] = 20 + (i * 7) % 120, 20 + (i * 11) % 120   # tile in half millimetres
    b[9], b[10] = 1 + i % 6, 1 + (i // 6) % 6             # grid
    b[11] = [0, 0, 5, 12, 39, 201][i % 6]                 # copies: a page, a few, pages
    b[12] = (i // 4) % 3              # skip
    b[13] = [0, 0, 1, 6, 0, 64][i % 6]  # used
    b[14] = (i * 19) % 128            # fill, marks, style, turn to fill, block colour, bleed
    b[15] = (i * 3) % 40              # bleed in tenths of a millimetre
    b[16] = (i * 17) % 48             # margin in quarters
    b[17] = (i * 23) % 60             # gap in tenths
    b[18:22] = [128 + (i % 9) * 4 - 16, 128 if i % 3 else 100, 128 + i % 40, 128 - i % 40] if i % 4 == 0 else [1, 1, 0, 0]
    b[22] = 230 + i % 20 if i % 7 == 3 else 0    # a document
    b[23] = [49, 71, 99, 149][i % 4]  # dpi - 1
    b[24:28] = [(i * 43) % 256, (i * 71) % 256, (i * 89) % 256, i % 4 if i % 16 else 255]  # crop, turn
    b[28] = [0, 0, 200, 210, 170, 180][i % 6]   # labels: none, the catalogue's, made up
    # which of the catalogue's, or the made-up one's shape, sizes and layouts
    b[29:48] = [(i * 53 + k * 41) % 256 if k > 3 else (i * 97 + k * 7) % 256 for k in range(19)]
    tail = b""
    if i % 8 == 7:
        b[1] = 240  # the file after the settings
        tail = open(pictures[(i // 8) % len(pictures)], "rb").read()
    with open("%s/sheet-%03d.seed" % (out, i), "wb") as f:
        f.write(bytes(b) + tail)
print("make_sheet_seeds: %d seeds in %s" % (count, out))
PY
