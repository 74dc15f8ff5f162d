#!/bin/bash
# Installs the build into a temporary DESTDIR and checks what a packaged
# program needs: both binaries run from there, the window finds its icon
# next to its installed data, and the desktop entry and AppStream file are valid.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr >/dev/null
root="$stage/usr"

for f in bin/tessio bin/tessgrid share/tessio/tessio.svg share/pixmaps/tessio.svg \
         share/icons/hicolor/scalable/apps/tessio.svg share/applications/org.tessio.Tessio.desktop \
         share/metainfo/org.tessio.Tessio.metainfo.xml; do
  [ -e "$root/$f" ] || fail "not installed: $f"
done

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
# The package: dependencies found from the binaries, plus the SVG icon plugin.
(cd "$stage" && cpack --config "$build_dir/CPackConfig.cmake" -B "$stage/pkg" >/dev/null)
deb=$(ls "$stage"/pkg/tessio_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6svg6 libqt6widgets6 libpng16-16 libjpeg62-turbo zlib1g; do
  case "$depends" in *"$dep"*) ;; *) fail "the package does not depend on $dep: $depends" ;; esac
done
dpkg-deb -c "$deb" | grep -q '\./usr/share/tessio/tessio.svg$' || fail "the package lacks the icon"

echo "install test passed"
