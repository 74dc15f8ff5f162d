#!/bin/sh
# Builds the seeds of the reduced read's fuzz target from the test images:
# each file after the one byte that chooses the bound, varied from file to
# file.
# Usage: make_reduced_seeds.sh DATA_DIR OUT_DIR
set -eu
data=$1
out=$2
mkdir -p "$out"
i=0
# HEIC, AVIF and WebP files made now, where their tools are installed.
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
"$(dirname "$0")/make_format_samples.sh" "$data" "$samples" >/dev/null
for f in "$data"/pngsuite/*.png "$data"/jpeg/*.jpg "$data"/gif/*.gif "$data"/preview/* \
         "$data"/fuzz-regressions-jpeg_parallel/*.jpg "$samples"/*; do
  [ -f "$f" ] || continue
  printf "\\$(printf %03o $((i % 4)))" >"$out/$(basename "$f").seed"
  cat "$f" >>"$out/$(basename "$f").seed"
  i=$((i + 1))
done
echo "make_reduced_seeds: $i seeds in $out"
