#!/bin/bash
# Installs the build into a temporary DESTDIR and checks what a packaged
# program needs: both binaries run from there, against the installed library
# and with no search path of their own, the window finds its icon next to its
# installed data, the desktop entry and AppStream file are valid, and the
# manual page and bash completion know every option of tessgrid.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr >/dev/null
root="$stage/usr"

for f in bin/tessio bin/tessgrid share/tessio/tessio.svg share/pixmaps/tessio.svg \
         share/icons/hicolor/scalable/apps/tessio.svg share/applications/org.tessio.Tessio.desktop \
         share/metainfo/org.tessio.Tessio.metainfo.xml share/man/man1/tessio.1.gz share/man/man1/tessgrid.1.gz \
         share/bash-completion/completions/tessgrid; do
  [ -e "$root/$f" ] || fail "not installed: $f"
done

# Installed into /usr, the programs find the library where the system looks
# (here, LD_LIBRARY_PATH stands in for it); they carry no RPATH or RUNPATH.
libdir=$(find "$root" -name 'libtesslib.so.1' -printf '%h\n' | head -1)
[ -n "$libdir" ] || fail "libtesslib.so.1 was not installed"
export LD_LIBRARY_PATH="$libdir"
for exe in bin/tessio bin/tessgrid; do
  if LC_ALL=C readelf -d "$root/$exe" | grep -E 'R(UN)?PATH'; then fail "$exe has a library search path"; fi
  # (grep reads all of ldd's output: with pipefail, a -q would race ldd's writes)
  grep -q "$libdir/libtesslib.so.1" <<<"$(ldd "$root/$exe")" || fail "$exe does not use the installed library"
done

# The face finder's module, in the library's own folder beside it: found
# there by the installed tessgrid (strace shows from where), OpenCV loaded
# with it and not before.
[ -f "$libdir/tesslib-1/tesslib-face.so" ] || fail "the face module was not installed in $libdir/tesslib-1"
face="$(dirname "$0")/../data/faces/astronaut.png"
env -u TESSIO_MODULE_DIR strace -f -e trace=openat -o "$stage/face-trace" "$root/bin/tessgrid" --sheet A4 \
  --document us-passport --place auto --dry-run "$face" "$stage/id.pdf" >"$stage/face.out" 2>&1 \
  || fail "the installed tessgrid did not place a face: $(cat "$stage/face.out")"
grep -q '^face placed: ' "$stage/face.out" || fail "the installed tessgrid placed no face: $(cat "$stage/face.out")"
grep -q "\"$libdir/tesslib-1/tesslib-face.so\"" "$stage/face-trace" || fail "tessgrid did not open the installed face module"
strace -f -e trace=openat -o "$stage/version-trace" "$root/bin/tessgrid" --version >/dev/null
if grep -q 'libopencv' "$stage/version-trace"; then fail "tessgrid --version loads OpenCV"; fi
grep -q 'libQt6Core' "$stage/version-trace" || fail "strace saw no library opened"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/tessio" --version)
[ "$out" = "tessio 0.2.0" ] || fail "tessio --version printed '$out'"
out=$("$root/bin/tessgrid" --version)
[ "$out" = "tessgrid 0.2.0" ] || fail "tessgrid --version printed '$out'"

# The installed window must load its icon from its own data folder, through
# Qt's SVG icon engine: watch which files it opens.
trace="$stage/trace"
QT_QPA_PLATFORM=offscreen timeout 5 strace -f -e trace=openat -o "$trace" "$root/bin/tessio" || true
grep -q "\"$root/share/tessio/tessio.svg\"" "$trace" || fail "the installed program did not open its icon"
grep -q 'iconengines/libqsvgicon.so"' "$trace" || fail "the SVG icon engine was not loaded"

desktop-file-validate "$root/share/applications/org.tessio.Tessio.desktop"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.tessio.Tessio.metainfo.xml"
# Every option that tessgrid --help lists is in its manual page, with its
# short form, and in its bash completion.
options=$("$root/bin/tessgrid" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | sed 's/^ *//; s/, / /')
[ -n "$options" ] || fail "no option found in tessgrid --help"
tags=$(zcat "$root/share/man/man1/tessgrid.1.gz" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' | awk '/^\.TP/ { getline; print }' | sed 's/\\-/-/g')
completions=$(bash -c 'source "$1"; COMP_WORDS=(tessgrid --); COMP_CWORD=1; _tessgrid; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$root/share/bash-completion/completions/tessgrid")
while read -r first second; do
  long=${second:-$first}
  short=${second:+$first}
  tag=$(grep -E -- "(^|[^a-z-])$long([^a-z-]|\$)" <<<"$tags") || fail "tessgrid.1 does not describe $long among its options"
  [ -z "$short" ] || grep -qE -- "(^|[^a-z-])$short([^a-z-]|\$)" <<<"$tag" || fail "tessgrid.1 gives $long without $short"
  grep -qx -- "$long" <<<"$completions" || fail "the bash completion does not offer $long"
done <<<"$options"
# Each manual page reads without a warning from man.
for page in tessio tessgrid; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

echo "install test passed"
