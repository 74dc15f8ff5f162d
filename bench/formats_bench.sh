#!/bin/sh
# HEIC and WebP sources against their own tools, one process a run, median of
# RUNS (default 5) wall times and the largest peak resident size, from
# /usr/bin/time.
#   - tessgrid --dry-run on an 8000 x 4500 WebP (its size from the header);
#   - heif-convert of a 4032 x 3024 HEIC to PNG, against tessgrid writing the
#     same file as a 1 x 1 grid without bands (a decode and a PNG write
#     each), a 3 x 2 grid of it, and the 3 x 2 grid of the same picture as a
#     PNG source, whose difference from the 1 x 1 one is the grid's own cost.
# The inputs are made once from a picture (default: the test photo, enlarged)
# by cwebp, dwebp and heif-enc, and kept in $TMPDIR/tessio_formats_bench.
# Usage: bench/formats_bench.sh [TESSGRID [PICTURE]]
set -eu
cd "$(dirname "$0")/.."
tessgrid=${1:-build/cli/tessgrid}
picture=${2:-tests/data/jpeg/testorig.jpg}
runs=${RUNS:-5}
work=${TMPDIR:-/tmp}/tessio_formats_bench
mkdir -p "$work"

[ -s "$work/wide.webp" ] || cwebp -quiet -resize 8000 4500 "$picture" -o "$work/wide.webp"
if [ ! -s "$work/phone.heic" ]; then
  cwebp -quiet -resize 4032 3024 "$picture" -o "$work/phone.webp"
  dwebp -quiet "$work/phone.webp" -o "$work/phone.png"
  heif-enc -q 80 -o "$work/phone.heic" "$work/phone.png" >/dev/null
fi

# measure NAME COMMAND...: prints NAME, the median seconds and the peak KiB.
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
    END { printf "| %s | %.3f | %.1f |\n", name, t[int((NR + 1) / 2)], peak / 1024 }'
}

echo "| case | median s | peak MiB |"
echo "|---|---:|---:|"
measure "tessgrid --dry-run, 8000 x 4500 WebP" "$tessgrid" --dry-run "$work/wide.webp" "$work/out.png"
measure "tessgrid --dry-run, 4032 x 3024 HEIC" "$tessgrid" --dry-run "$work/phone.heic" "$work/out.png"
measure "heif-convert HEIC to PNG" heif-convert "$work/phone.heic" "$work/convert.png"
measure "tessgrid HEIC, 1 x 1, no bands" "$tessgrid" -q -c 1 -r 1 -g 0 "$work/phone.heic" "$work/out.png"
measure "tessgrid HEIC, 3 x 2" "$tessgrid" -q "$work/phone.heic" "$work/out.png"
measure "tessgrid PNG, 1 x 1, no bands" "$tessgrid" -q -c 1 -r 1 -g 0 "$work/phone.png" "$work/out.png"
measure "tessgrid PNG, 3 x 2" "$tessgrid" -q "$work/phone.png" "$work/out.png"
