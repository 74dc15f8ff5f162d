#!/bin/sh
# Builds the fuzzer's seed corpus from the test images: each file gets the
# four settings bytes the target reads first, varied from file to file so that
# the seeds cover every grid shape, background, crop and turn.
# Usage: make_seeds.sh DATA_DIR OUT_DIR
set -eu
data=$1
out=$2
mkdir -p "$out"
i=0
# HEIC, AVIF and WebP files made now, where their tools are installed.
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
"$(dirname "$0")/make_format_samples.sh" "$data" "$samples" >/dev/null
for f in "$data"/pngsuite/*.png "$data"/jpeg/*.jpg "$data"/jpeg/*.png "$data"/gif/*.gif "$samples"/*; do
  [ -f "$f" ] || continue
  # columns, rows, gap; background, extra-format and thread flags, and the
  # tile: whole, cropped, cropped and turned either way; the crop from what
  # the first three bytes' moduli leave
  printf "\\$(printf %03o $((i % 3 + 3 * (i * 11 % 85))))\\$(printf %03o $((i / 3 % 3 + 3 * (i * 29 % 85))))\\$(printf %03o $((i % 6 + 6 * (i * 13 % 42))))\\$(printf %03o $((i * 7 % 64 + 64 * (i / 2 % 4))))" \
    >"$out/$(basename "$f").seed"
  cat "$f" >>"$out/$(basename "$f").seed"
  i=$((i + 1))
done
echo "make_seeds: $i seeds in $out"
