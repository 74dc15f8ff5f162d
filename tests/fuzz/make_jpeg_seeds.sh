#!/bin/sh
# Builds the seeds of the two-core JPEG decoder's fuzz target: small
# progressive JPEGs of several sampling factors, restart intervals and scan
# scripts (complete ones, ones with successive approximation, and ones that
# never finish refining), with cjpeg and jpegtran (libjpeg-turbo-progs).
# Usage: make_jpeg_seeds.sh DATA_DIR OUT_DIR
set -eu
data=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 40 x 24 corner of the test photograph, as a PPM for cjpeg.
jpegtran -crop 40x24+64+48 -copy none "$data/jpeg/testorig.jpg" >"$tmp/crop.jpg"
djpeg -ppm "$tmp/crop.jpg" >"$tmp/crop.ppm"

# Scan scripts, one scan a line.
cat >"$tmp/standard.txt" <<'S'
0,1,2: 0-0, 0, 1;
0: 1-5, 0, 2;
2: 1-63, 0, 1;
1: 1-63, 0, 1;
0: 6-63, 0, 2;
0: 1-63, 2, 1;
0,1,2: 0-0, 1, 0;
2: 1-63, 1, 0;
1: 1-63, 1, 0;
0: 1-63, 1, 0;
S
cat >"$tmp/separate_dc.txt" <<'S'
0: 0-0, 0, 0;
1: 0-0, 0, 0;
2: 0-0, 0, 0;
0: 1-9, 0, 0;
0: 10-63, 0, 0;
1: 1-63, 0, 0;
2: 1-63, 0, 0;
S
cat >"$tmp/unrefined.txt" <<'S'
0,1,2: 0-0, 0, 1;
0: 1-5, 0, 2;
0: 6-63, 0, 2;
1: 1-63, 0, 1;
S
cat >"$tmp/luma_only_ac.txt" <<'S'
0,1,2: 0-0, 0, 0;
0: 1-63, 0, 0;
S
cat >"$tmp/interleaved_late.txt" <<'S'
0: 0-0, 0, 0;
0: 1-63, 0, 0;
1,2: 0-0, 0, 0;
2: 1-63, 0, 0;
1: 1-63, 0, 0;
S

n=0
for sample in 2x2 2x1 1x2 1x1 4x1; do
  for restart in 0 1; do
    cjpeg -quality 85 -sample "$sample" -restart "$restart" -progressive "$tmp/crop.ppm" \
      >"$out/prog-$sample-r$restart.jpg"
    n=$((n + 1))
  done
  for script in standard separate_dc unrefined luma_only_ac interleaved_late; do
    cjpeg -quality 90 -sample "$sample" -optimize "$tmp/crop.ppm" >"$tmp/base.jpg"
    jpegtran -scans "$tmp/$script.txt" -copy none "$tmp/base.jpg" >"$out/$script-$sample.jpg"
    n=$((n + 1))
  done
done
# Files the split declines: grey, RGB-coded, baseline, CMYK.
cjpeg -grayscale -progressive "$tmp/crop.ppm" >"$out/grey.jpg"
cjpeg -rgb -progressive "$tmp/crop.ppm" >"$out/rgb.jpg"
cp "$tmp/crop.jpg" "$out/baseline.jpg"
cp "$data/jpeg/testprog.jpg" "$data/jpeg/cmyk.jpg" "$out/"
echo "make_jpeg_seeds: $((n + 6)) seeds in $out"
