#!/bin/sh
# TIFF and WebP grids, one process a run, median of RUNS (default 3) wall
# times and the largest peak resident size, from /usr/bin/time.
#   - TIFF against PNG: a 10 x 10 grid (gap 20) of a 6000 x 4000 JPEG (24 Mpx,
#     Flow enlarged), the grid 60220 x 40220;
#   - 16-bit TIFF against 8-bit: the same grid of a 16-bit PNG of that
#     picture with noise in the low bits, and of that PNG rounded to 8 bits
#     (one run each: the 16-bit file is some 6 GB, since a tile row's period,
#     6020 pixels of 6 bytes, is beyond deflate's 32 KiB reach and its
#     copies cannot be matches); and the same pair from Flow itself, 5120
#     pixels wide, whose period of 30840 bytes is within it;
#   - WebP against cwebp on the same canvas at the same settings: tessgrid
#     from the JPEG against cwebp from the grid as a PPM (the cheapest input
#     cwebp reads), lossy at quality 75 (a 2 x 2 grid, 12060 x 8060) and
#     lossless (a 3 x 2 grid of Flow at 1920 x 1080, 5840 x 2200).
# The inputs and canvases are made once by vips and tessgrid and kept in
# $TMPDIR/tessio_tiff_webp_bench.
# Usage: bench/tiff_webp_bench.sh [TESSGRID]
set -eu
cd "$(dirname "$0")/.."
tessgrid=${1:-build/cli/tessgrid}
runs=${RUNS:-3}
flow=/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg
work=${TMPDIR:-/tmp}/tessio_tiff_webp_bench
mkdir -p "$work"

if [ ! -s "$work/photo.jpg" ]; then
  vips resize "$flow" "$work/photo.jpg[Q=92]" 1.171875 --vscale 1.3888889
fi
if [ ! -s "$work/photo16.png" ]; then
  vips colourspace "$work/photo.jpg" "$work/wide.v" rgb16
  vips gaussnoise "$work/noise.v" 6000 4000 --sigma 96 --mean 0
  vips add "$work/wide.v" "$work/noise.v" "$work/sum.v"
  vips cast "$work/sum.v" "$work/cast.v" ushort
  vips copy "$work/cast.v" "$work/photo16.png" --interpretation rgb16
  vips colourspace "$work/photo16.png" "$work/photo16_8.png" srgb
  rm -f "$work"/*.v
fi
if [ ! -s "$work/flow16.png" ]; then
  vips colourspace "$flow" "$work/wide.v" rgb16
  vips gaussnoise "$work/noise.v" 5120 2880 --sigma 96 --mean 0
  vips add "$work/wide.v" "$work/noise.v" "$work/sum.v"
  vips cast "$work/sum.v" "$work/cast.v" ushort
  vips copy "$work/cast.v" "$work/flow16.png" --interpretation rgb16
  vips colourspace "$work/flow16.png" "$work/flow16_8.png" srgb
  rm -f "$work"/*.v
fi
if [ ! -s "$work/small.jpg" ]; then
  vips resize "$flow" "$work/small.jpg[Q=92]" 0.375
fi
[ -s "$work/lossy.ppm" ] || { "$tessgrid" -q -c 2 -r 2 -g 20 "$work/photo.jpg" "$work/lossy.png"; vips copy "$work/lossy.png" "$work/lossy.ppm"; }
[ -s "$work/lossless.ppm" ] || { "$tessgrid" -q -c 3 -r 2 -g 20 "$work/small.jpg" "$work/lossless.png"; vips copy "$work/lossless.png" "$work/lossless.ppm"; }

# measure NAME COMMAND...: prints NAME, the median seconds and the peak MiB.
measure() {
  name=$1
  shift
  : >"$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f "%e %M" -a -o "$work/times" "$@" >/dev/null 2>&1
    i=$((i + 1))
  done
  sort -n "$work/times" | awk -v name="$name" '
    { t[NR] = $1; if ($2 > peak) peak = $2 }
    END { printf "| %s | %.2f | %.0f |\n", name, t[int((NR + 1) / 2)], peak / 1024 }'
}

echo "| case | median s | peak MiB |"
echo "|---|---:|---:|"
measure "6000 x 4000 JPEG, 10 x 10, to PNG" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo.jpg" "$work/out.png"
measure "6000 x 4000 JPEG, 10 x 10, to TIFF (Deflate)" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo.jpg" "$work/out.tif"
measure "5120 x 2880 16-bit PNG, 10 x 10, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/flow16.png" "$work/out.tif"
measure "the same rounded to 8 bits, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/flow16_8.png" "$work/out.tif"
all_runs=$runs
runs=1
measure "6000 x 4000 16-bit PNG, 10 x 10, to TIFF (1 run)" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16.png" "$work/out.tif"
measure "the same rounded to 8 bits, to TIFF (1 run)" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16_8.png" "$work/out.tif"
runs=$all_runs
rm -f "$work/out.png" "$work/out.tif"
measure "tessgrid 2 x 2 to WebP, quality 75" "$tessgrid" -q -c 2 -r 2 -g 20 --quality 75 "$work/photo.jpg" "$work/out.webp"
measure "cwebp -q 75, that canvas" cwebp -quiet -q 75 "$work/lossy.ppm" -o "$work/cwebp.webp"
measure "cwebp -q 75 -mt, that canvas" cwebp -quiet -q 75 -mt "$work/lossy.ppm" -o "$work/cwebp.webp"
measure "tessgrid 3 x 2 to WebP, lossless" "$tessgrid" -q -c 3 -r 2 -g 20 --lossless "$work/small.jpg" "$work/out.webp"
measure "cwebp -lossless -exact, that canvas" cwebp -quiet -lossless -exact "$work/lossless.ppm" -o "$work/cwebp.webp"
rm -f "$work/out.webp" "$work/cwebp.webp"
