#!/bin/bash
# tesslib as another program sees it: installed into a DESTDIR, the example
# program is built against that tree (with CMake, then with pkg-config), run,
# and its pictures decoded (PNG, and GIF and BMP through Qt's plug-ins,
# without an application object); the shared library exports the public API
# alone.
set -euo pipefail
build_dir=$1
source_dir=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Debian's interpreter, the one that python3-pil serves.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

DESTDIR="$stage/root" cmake --install "$build_dir" --prefix /usr >/dev/null
root="$stage/root/usr"
libdir=$(find "$root" -name 'libtesslib.so.1' -printf '%h\n' | head -1)
[ -n "$libdir" ] || fail "libtesslib.so.1 was not installed"
[ -L "$libdir/libtesslib.so.1" ] && [ -L "$libdir/libtesslib.so" ] || fail "the library's links are missing"
# (readelf words its table in the locale's language)
[ "$(LC_ALL=C readelf -d "$libdir/libtesslib.so.1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" = libtesslib.so.1 ] \
  || fail "the SONAME is not libtesslib.so.1"
# OpenCV is the face module's alone, installed in the library's own folder.
[ -f "$libdir/tesslib-1/tesslib-face.so" ] || fail "the face module was not installed in $libdir/tesslib-1"
needed_by() { LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed=$(needed_by "$libdir/libtesslib.so.1")
grep -q '^libQt6Core' <<<"$needed" || fail "readelf listed no library the library needs"
if grep -q 'opencv' <<<"$needed"; then fail "the library needs OpenCV itself: $needed"; fi
grep -q '^libopencv_objdetect' <<<"$(needed_by "$libdir/tesslib-1/tesslib-face.so")" \
  || fail "the face module does not need OpenCV's objdetect"
[ -f "$root/include/tesslib/tesslib.h" ] || fail "the public header was not installed"
extra=$(find "$root/include" -type f ! -path "$root/include/tesslib/tesslib.h")
[ -z "$extra" ] || fail "headers other than the public one were installed: $extra"

# The dynamic symbols are the public API, no more and no less. Those bound
# locally (lower-case kinds) bind nothing outside: the linker lists the C++
# library's type information there when a linked C++ library (libheif)
# exports it too, and the version script has made ours local.
nm -D --defined-only "$libdir/libtesslib.so.1" | awk '$2 ~ /^[A-Z]$/ { print $3 }' | c++filt | LC_ALL=C sort \
  > "$stage/symbols"
if ! diff -u "$source_dir/tests/install/tesslib.symbols" "$stage/symbols"; then
  fail "the library's dynamic symbols differ from tests/install/tesslib.symbols (update it if the API changed on purpose)"
fi

# The example, built as its own project against the staged tree.
cmake -S "$source_dir/examples" -B "$stage/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root" >"$stage/cmake.log" 2>&1 || { cat "$stage/cmake.log"; fail "configuring the example"; }
cmake --build "$stage/cmake-build" >"$stage/build.log" 2>&1 || { cat "$stage/build.log"; fail "building the example with CMake"; }
# It must have found the staged package, not the build tree.
grep -q "tesslib_DIR:PATH=$libdir/cmake/tesslib" "$stage/cmake-build/CMakeCache.txt" \
  || fail "the example did not find tesslib in the staged tree"

# pkg-config, with the .pc file of the staged tree: it names /usr, as
# installed, and pkg-config finds it under the staging root.
grep -qx 'prefix=/usr' "$libdir/pkgconfig/tesslib.pc" || fail "tesslib.pc does not name the prefix /usr"
export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage/root"
[ "$(pkg-config --modversion tesslib)" = 0.2.0 ] || fail "pkg-config's version of tesslib"
c++ -std=c++20 -o "$stage/make_grid_pc" "$source_dir/examples/make_grid.cpp" $(pkg-config --cflags --libs tesslib) \
  || fail "building the example with pkg-config"

# Both run against the staged library and draw the same grid: 3 x 2 copies of
# a 32 x 32 picture with red bands of 4 pixels.
src="$source_dir/tests/data/pngsuite/basn2c08.png"
for exe in "$stage/cmake-build/make_grid" "$stage/make_grid_pc"; do
  ldd_line=$(LD_LIBRARY_PATH="$libdir" ldd "$exe" | grep libtesslib.so.1)
  case "$ldd_line" in *"$libdir/libtesslib.so.1"*) ;; *) fail "$exe does not load the staged library: $ldd_line" ;; esac
  out="$stage/$(basename "$exe").png"
  LD_LIBRARY_PATH="$libdir" "$exe" "$src" "$out" 3 2 4 '#ff0000' >"$stage/stdout" 2>"$stage/stderr" || fail "$exe failed"
  [ "$(head -1 "$stage/stdout")" = "112 x 76 PNG" ] || fail "$exe announced the grid as '$(head -1 "$stage/stdout")'"
  grep -q '100%' "$stage/stderr" || fail "$exe's progress never reached 100%"
  "$python" - "$src" "$out" <<'PY' || fail "$exe wrote a wrong picture"
import sys
from PIL import Image
src = Image.open(sys.argv[1]).convert("RGBA")
out = Image.open(sys.argv[2])
assert out.format == "PNG", out.format
assert out.size == (3 * 32 + 4 * 4, 2 * 32 + 3 * 4), out.size
out = out.convert("RGBA")
for band in [(0, 0), (111, 75), (36 + 2, 20), (50, 36 + 3)]:
    assert out.getpixel(band) == (255, 0, 0, 255), (band, out.getpixel(band))
for tx, ty in [(0, 0), (2, 1)]:
    for x, y in [(0, 0), (31, 31), (5, 17)]:
        got = out.getpixel((4 + tx * 36 + x, 4 + ty * 36 + y))
        assert got == src.getpixel((x, y)), (tx, ty, x, y, got)
PY
done

# Sources and destinations that go through Qt's image plug-ins, from a
# program that makes no application object: a GIF read, a BMP read and
# written. Each tile must be the source's pixels, each band red.
"$python" - "$stage/sample.bmp" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (29, 17))
im.putdata([((x * 9) % 256, (y * 15) % 256, (x * y) % 256) for y in range(17) for x in range(29)])
im.save(sys.argv[1])
PY
for exe in "$stage/cmake-build/make_grid" "$stage/make_grid_pc"; do
  for case in "$source_dir/tests/data/gif/palette.gif png" "$stage/sample.bmp bmp"; do
    set -- $case
    out="$stage/$(basename "$exe")_qt.$2"
    LD_LIBRARY_PATH="$libdir" "$exe" "$1" "$out" 2 3 2 '#ff0000' >"$stage/stdout" 2>"$stage/stderr" \
      || fail "$exe failed on $(basename "$1") to .$2: $(cat "$stage/stderr")"
    "$python" - "$1" "$out" <<'PY' || fail "$exe wrote a wrong picture from $(basename "$1")"
import sys
from PIL import Image
src = Image.open(sys.argv[1]).convert("RGB")
out = Image.open(sys.argv[2]).convert("RGB")
w, h = src.size
assert out.size == (2 * w + 3 * 2, 3 * h + 4 * 2), out.size
for x, y in [(0, 0), (out.size[0] - 1, out.size[1] - 1), (2 + w, 5)]:
    assert out.getpixel((x, y)) == (255, 0, 0), (x, y, out.getpixel((x, y)))
for tx, ty in [(0, 0), (1, 2)]:
    for y in range(h):
        for x in range(w):
            got = out.getpixel((2 + tx * (w + 2) + x, 2 + ty * (h + 2) + y))
            assert got == src.getpixel((x, y)), (tx, ty, x, y, got)
PY
  done
done

# The sheet example: 30 passport photos on A4 as a PDF, read back by poppler.
LD_LIBRARY_PATH="$libdir" "$stage/cmake-build/make_sheet" "$src" "$stage/sheet.pdf" A4 35x45mm >"$stage/stdout" \
  2>"$stage/stderr" || fail "make_sheet failed: $(cat "$stage/stderr")"
grep -qx '30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 23 ppi' "$stage/stdout" \
  || fail "make_sheet's plan: $(cat "$stage/stdout")"
pdfinfo "$stage/sheet.pdf" | grep -q '^Page size: *595.276 x 841.89 pts (A4)' || fail "make_sheet's PDF is not A4"

# A failure reaches the caller as tesslib::Error, across the library's boundary.
if LD_LIBRARY_PATH="$libdir" "$stage/make_grid_pc" "$stage/missing.png" "$stage/x.png" 2 2 1 2>"$stage/err"; then
  fail "a missing source did not fail"
fi
grep -q "^make_grid: cannot open '.*missing.png'" "$stage/err" || fail "the error was not caught as tesslib::Error: $(cat "$stage/err")"

echo "library test passed"
