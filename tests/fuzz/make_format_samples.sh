#!/bin/sh
# Makes HEIC, AVIF and WebP files from the test pictures with the formats' own
# tools (heif-enc, cwebp, img2webp), where they are installed, for the seed
# scripts: still and with alpha, 8 and 10 bits, one with a thumbnail, an
# animation. Small pictures and low quality, so that every input is quick.
# Usage: make_format_samples.sh DATA_DIR OUT_DIR
set -eu
data=$1
out=$2
mkdir -p "$out"
photo="$data/jpeg/testorig.jpg"
drawing="$data/jpeg/vgl_5674_0098.png"
alpha="$data/pngsuite/basn6a08.png"
deep="$data/pngsuite/basn2c16.png"
made=0
try() {  # try OUTPUT COMMAND...: a codec this machine lacks only means one seed fewer
  target=$1
  shift
  if "$@" >/dev/null 2>&1 && [ -s "$target" ]; then
    made=$((made + 1))
  else
    rm -f "$target"
  fi
}
if command -v heif-enc >/dev/null 2>&1; then
  try "$out/photo.heic" heif-enc -q 40 -o "$out/photo.heic" "$photo"
  try "$out/photo.avif" heif-enc -q 40 -o "$out/photo.avif" "$photo"
  try "$out/alpha.heic" heif-enc -q 40 -o "$out/alpha.heic" "$alpha"
  try "$out/alpha.avif" heif-enc -q 40 -o "$out/alpha.avif" "$alpha"
  try "$out/deep.heic" heif-enc -q 40 -o "$out/deep.heic" "$deep"
  try "$out/deep.avif" heif-enc -q 40 -p chroma=422 -o "$out/deep.avif" "$deep"
  try "$out/thumbnailed.heic" heif-enc -q 40 -t 48 -o "$out/thumbnailed.heic" "$photo"
fi
if command -v cwebp >/dev/null 2>&1; then
  try "$out/photo.webp" cwebp -quiet -q 40 "$photo" -o "$out/photo.webp"
  try "$out/drawing-lossless.webp" cwebp -quiet -lossless "$drawing" -o "$out/drawing-lossless.webp"
  try "$out/alpha.webp" cwebp -quiet -q 40 "$alpha" -o "$out/alpha.webp"
  if command -v img2webp >/dev/null 2>&1; then
    try "$out/frame2.webp" cwebp -quiet -q 40 -resize 120 96 "$photo" -o "$out/frame2.webp"
    try "$out/animated.webp" img2webp -lossy -q 40 "$drawing" "$out/frame2.webp" -o "$out/animated.webp"
    rm -f "$out/frame2.webp"
  fi
fi
# With colour profiles, where Ghostscript's profiles and Pillow are there: a
# PNG (iCCP), a CMYK JPEG with a CMYK profile, and a HEIC and a WebP made
# from that PNG, which keep its profile.
icc=/usr/share/color/icc/ghostscript
if [ -r "$icc/a98.icc" ] && [ -r "$icc/ps_cmyk.icc" ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  if /usr/bin/python3 - "$photo" "$icc" "$out" >/dev/null 2>&1 <<'PY'
import sys
from PIL import Image
photo, icc, out = sys.argv[1:]
picture = Image.open(photo).convert("RGB").resize((96, 64))
picture.save(out + "/profiled.png", icc_profile=open(icc + "/a98.icc", "rb").read())
picture.convert("CMYK").save(out + "/cmyk-profiled.jpg", quality=40,
                             icc_profile=open(icc + "/ps_cmyk.icc", "rb").read())
PY
  then
    made=$((made + 2))
    if command -v heif-enc >/dev/null 2>&1; then
      try "$out/profiled.heic" heif-enc -q 40 -o "$out/profiled.heic" "$out/profiled.png"
    fi
    if command -v cwebp >/dev/null 2>&1; then
      try "$out/profiled.webp" cwebp -quiet -q 40 -metadata icc "$out/profiled.png" -o "$out/profiled.webp"
    fi
  fi
fi
echo "make_format_samples: $made files in $out"
