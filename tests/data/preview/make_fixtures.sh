#!/bin/sh
# Regenerates the progressive JPEGs that test the DC-only reader, from the
# libjpeg-turbo test image in ../jpeg (see LICENSE.txt). Needs djpeg and cjpeg
# (Debian's libjpeg-turbo-progs).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
djpeg -ppm ../jpeg/testorig.jpg > "$tmp/in.ppm"
djpeg -ppm -grayscale ../jpeg/testorig.jpg > "$tmp/grey.pgm"

# Each DC scan holds one component, the three at full precision.
cat > "$tmp/separate.txt" <<'SCANS'
0: 0-0, 0, 0 ;
1: 0-0, 0, 0 ;
2: 0-0, 0, 0 ;
0: 1-63, 0, 0 ;
1: 1-63, 0, 0 ;
2: 1-63, 0, 0 ;
SCANS

cjpeg -progressive -sample 1x1 -quality 90 "$tmp/in.ppm" > prog444.jpg
cjpeg -progressive -sample 2x2 -restart 3B "$tmp/in.ppm" > prog420_restart.jpg
cjpeg -progressive -sample 2x1 "$tmp/in.ppm" > prog422.jpg
cjpeg -progressive -sample 2x2 -scans "$tmp/separate.txt" "$tmp/in.ppm" > prog420_separate.jpg
cjpeg -progressive -grayscale "$tmp/grey.pgm" > prog_grey.jpg
cjpeg -progressive -rgb -sample 1x1 "$tmp/in.ppm" > prog_rgb.jpg
