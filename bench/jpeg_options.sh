#!/bin/sh
# JPEG quality and chroma subsampling against the default (75, 4:2:0): the
# same grid of the same source written by tessgrid at each setting, the runs
# interleaved (one of each setting in turn, RUNS rounds, default 5) so that
# the load of a shared machine falls on all alike. Prints the median wall
# time, its ratio to the default's, the median CPU time, the largest peak
# resident size and the file's size, from /usr/bin/time.
# Usage: bench/jpeg_options.sh [TESSGRID [SOURCE [COLS ROWS GAP]]]
set -eu
cd "$(dirname "$0")/.."
tessgrid=${1:-build/cli/tessgrid}
source=${2:-/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg}
cols=${3:-3}
rows=${4:-2}
gap=${5:-9}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessio_jpeg_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

settings="default|
90, 4:4:4|--quality 90 --subsampling 444
90, 4:2:0|--quality 90
75, 4:4:4|--subsampling 444"

# One untimed run of each: the page cache and first-run costs.
echo "$settings" | while IFS='|' read -r name options; do
  # shellcheck disable=SC2086
  "$tessgrid" -q -c "$cols" -r "$rows" -g "$gap" --bg '#cc0000' $options "$source" "$work/out.jpg"
done
i=0
while [ $i -lt "$runs" ]; do
  n=0
  echo "$settings" | while IFS='|' read -r name options; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %U %S %M" -a -o "$work/times.$n" \
      "$tessgrid" -q -c "$cols" -r "$rows" -g "$gap" --bg '#cc0000' $options "$source" "$work/out.jpg"
    stat -c %s "$work/out.jpg" >"$work/size.$n"
  done
  i=$((i + 1))
done

# median FILE FIELD: the median of that field of the file's lines.
median() {
  awk -v f="$2" '{ print $f }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "| setting | median s | × default | median CPU s | peak MiB | file MiB |"
echo "|---|---:|---:|---:|---:|---:|"
base=$(median "$work/times.1" 1)
n=0
echo "$settings" | while IFS='|' read -r name options; do
  n=$((n + 1))
  awk '{ print $2 + $3 }' "$work/times.$n" >"$work/cpu.$n"
  awk -v name="$name" -v m="$(median "$work/times.$n" 1)" -v base="$base" -v cpu="$(median "$work/cpu.$n" 1)" \
      -v size="$(cat "$work/size.$n")" '
    { if ($4 > peak) peak = $4 }
    END { printf "| %s | %.2f | %.2f | %.2f | %.0f | %.1f |\n", name, m, m / base, cpu, peak / 1024, size / 1048576 }' \
    "$work/times.$n"
done
