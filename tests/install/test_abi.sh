#!/bin/bash
# scripts/check-abi, the CI's guard of the library's ABI: it passes the
# library as built, fails it with a member planted in the middle of Options,
# and passes it with the same member appended at Options' end (Options
# carries its size). The planted libraries are built from a copy of the
# sources, whose own check-abi reads its own header.
set -euo pipefail
build_dir=$1
source_dir=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

library=$(find "$build_dir/tesslib" -maxdepth 1 -name 'libtesslib.so.[0-9]*' -type l | head -1)
[ -n "$library" ] || fail "no shared library in $build_dir/tesslib"
"$source_dir/scripts/check-abi" "$library" >"$stage/built.log" 2>&1 \
  || { cat "$stage/built.log"; fail "the library as built differs from the committed ABI"; }

copy="$stage/src"
mkdir "$copy"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
header="$copy/tesslib/include/tesslib/tesslib.h"
cp "$header" "$stage/tesslib.h"

# `where`: middle (after apply_orientation) or end (after Options' last member).
plant() {
  "${PYTHON:-python3}" - "$stage/tesslib.h" "$header" "$1" <<'PY'
import sys
text = open(sys.argv[1]).read()
start = text.index("\nstruct Options {")
close = text.index("\n};", start)
if sys.argv[3] == "middle":
    at = text.index("    bool apply_orientation = true;\n", start) + len("    bool apply_orientation = true;\n")
    assert at < close
else:
    at = close + 1
text = text[:at] + "    int planted = 0;\n" + text[at:]
open(sys.argv[2], "w").write(text)
PY
}

configured=false
build_planted() {
  plant "$1"
  if ! $configured; then
    cmake -S "$copy" -B "$stage/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIO_BUILD_APP=OFF \
      -DTESSIO_BUILD_TESTS=OFF >"$stage/configure.log" 2>&1 || { cat "$stage/configure.log"; fail "configuring the copy"; }
    configured=true
  fi
  cmake --build "$stage/build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target tesslib >"$stage/build.log" 2>&1 \
    || { cat "$stage/build.log"; fail "building the library with a member planted at Options' $1"; }
  find "$stage/build/tesslib" -maxdepth 1 -name 'libtesslib.so.[0-9]*' -type l | head -1
}

planted=$(build_planted middle)
if "$copy/scripts/check-abi" "$planted" >"$stage/middle.log" 2>&1; then
  cat "$stage/middle.log"
  fail "check-abi passed a member inserted in the middle of Options"
fi
grep -q "'int planted'" "$stage/middle.log" || { cat "$stage/middle.log"; fail "check-abi failed without naming the planted member"; }
grep -q "struct tesslib::Options" "$stage/middle.log" || { cat "$stage/middle.log"; fail "check-abi did not name Options"; }
echo "== a member in the middle of Options:"
cat "$stage/middle.log"

planted=$(build_planted end)
"$copy/scripts/check-abi" "$planted" >"$stage/end.log" 2>&1 \
  || { cat "$stage/end.log"; fail "check-abi refused a member appended at the end of Options"; }
echo "== the same member at the end of Options:"
cat "$stage/end.log"
