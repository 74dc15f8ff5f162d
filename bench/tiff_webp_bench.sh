#!/bin/sh
# TIFF and WebP grids, one process a run, median of RUNS (default 3) wall
# times and the largest peak resident size, from /usr/bin/time.
#   - TIFF against PNG: a 10 x 10 grid (gap 20) of a 6000 x 4000 JPEG (24 Mpx,
#     Flow enlarged), the grid 60220 x 40220;
#   - 16-bit TIFF against 8-bit: the same grid of a 16-bit PNG of that
#     picture with noise in the low bits, and of that PNG rounded to 8 bits
#     (the 16-bit file is some 6 GB: noise does not compress), and the same
#     pair from Flow itself, 5120 pixels wide;
#   - WebP against cwebp on the same canvas at the same settings: tessgrid
#     from the JPEG against cwebp from the grid as a PPM (the cheapest input
#     cwebp reads), lossy at quality 75 (a 2 x 2 grid, 12060 x 8060) and
#     lossless (a 3 x 2 grid of Flow at 1920 x 1080, 5840 x 2200);
#   - the peers on one canvas: a 3 x 3 grid without gaps (18000 x 12000,
#     which is what vips replicate makes) of the JPEG and of the 16-bit PNG,
#     to TIFF (Deflate, horizontal predictor) by tessgrid, vips and Pillow
#     (which has no 16-bit RGB), and the WebP canvas above by vips and
#     Pillow, from the PPM.
# The inputs and canvases are made once by vips and tessgrid and kept in
# $TMPDIR/tessio_tiff_webp_bench.
# Usage: bench/tiff_webp_bench.sh [TESSGRID [SECTION...]], SECTION one of
# tiff, depth, depthpng (the 6000-pixel pair to PNG), webp, peers (all but
# depthpng when none is named).
set -eu
cd "$(dirname "$0")/.."
tessgrid=${1:-build/cli/tessgrid}
[ $# -gt 0 ] && shift
sections=${*:-tiff depth webp peers}
want() { case " $sections " in *" $1 "*) return 0 ;; esac; return 1; }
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

# measure NAME COMMAND...: prints NAME, the median wall seconds and that
# run's CPU seconds (user and system), the peak MiB and the size of the file
# written (the newest output in $work).
measure() {
  name=$1
  shift
  : >"$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f "%e %M %U %S" -a -o "$work/times" "$@" >/dev/null 2>&1
    i=$((i + 1))
  done
  newest=$(ls -t "$work"/out.* "$work"/cwebp.webp 2>/dev/null | head -n 1)
  bytes=$(stat -c %s "$newest")
  sort -n "$work/times" | awk -v name="$name" -v bytes="$bytes" '
    { t[NR] = $1; cpu[NR] = $3 + $4; if ($2 > peak) peak = $2 }
    END { m = int((NR + 1) / 2)
          printf "| %s | %.2f | %.2f | %.0f | %.1f |\n", name, t[m], cpu[m], peak / 1024, bytes / 1048576 }'
}

echo "| case | median s | CPU s | peak MiB | file MiB |"
echo "|---|---:|---:|---:|---:|"
if want tiff; then
  measure "6000 x 4000 JPEG, 10 x 10, to PNG" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo.jpg" "$work/out.png"
  measure "6000 x 4000 JPEG, 10 x 10, to TIFF (Deflate)" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo.jpg" "$work/out.tif"
  rm -f "$work/out.png" "$work/out.tif"
fi
if want depth; then
  measure "5120 x 2880 16-bit PNG, 10 x 10, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/flow16.png" "$work/out.tif"
  measure "the same rounded to 8 bits, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/flow16_8.png" "$work/out.tif"
  measure "6000 x 4000 16-bit PNG, 10 x 10, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16.png" "$work/out.tif"
  measure "the same rounded to 8 bits, to TIFF" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16_8.png" "$work/out.tif"
  rm -f "$work/out.tif"
fi
if want depthpng; then
  measure "6000 x 4000 16-bit PNG, 10 x 10, to PNG" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16.png" "$work/out.png"
  measure "the same rounded to 8 bits, to PNG" "$tessgrid" -q -c 10 -r 10 -g 20 "$work/photo16_8.png" "$work/out.png"
  rm -f "$work/out.png"
fi
if want webp; then
  measure "tessgrid 2 x 2 to WebP, quality 75" "$tessgrid" -q -c 2 -r 2 -g 20 --quality 75 "$work/photo.jpg" "$work/out.webp"
  measure "cwebp -q 75, that canvas" cwebp -quiet -q 75 "$work/lossy.ppm" -o "$work/cwebp.webp"
  measure "cwebp -q 75 -mt, that canvas" cwebp -quiet -q 75 -mt "$work/lossy.ppm" -o "$work/cwebp.webp"
  measure "tessgrid 3 x 2 to WebP, lossless" "$tessgrid" -q -c 3 -r 2 -g 20 --lossless "$work/small.jpg" "$work/out.webp"
  measure "cwebp -lossless -exact, that canvas" cwebp -quiet -lossless -exact "$work/lossless.ppm" -o "$work/cwebp.webp"
  rm -f "$work/out.webp" "$work/cwebp.webp"
fi
if want peers; then
  tiff_options="[compression=deflate,predictor=horizontal]"
  measure "tessgrid 3 x 3 of the JPEG to TIFF" "$tessgrid" -q -c 3 -r 3 -g 0 "$work/photo.jpg" "$work/out.tif"
  measure "vips replicate, the same" vips replicate "$work/photo.jpg" "$work/out.tif$tiff_options" 3 3
  measure "Pillow, the same" /usr/bin/python3 bench/pillow_grid.py "$work/photo.jpg" "$work/out.tif" 3 3 0
  measure "tessgrid 3 x 3 of the 16-bit PNG to TIFF" "$tessgrid" -q -c 3 -r 3 -g 0 "$work/photo16.png" "$work/out.tif"
  measure "vips replicate, the same" vips replicate "$work/photo16.png" "$work/out.tif$tiff_options" 3 3
  measure "vips webpsave Q 75, the WebP canvas" vips webpsave "$work/lossy.ppm" "$work/out.webp" --Q 75
  measure "Pillow quality 75, the same" /usr/bin/python3 -c \
    'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], quality=75)' \
    "$work/lossy.ppm" "$work/out.webp"
  rm -f "$work/out.tif" "$work/out.webp"
fi
