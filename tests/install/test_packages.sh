#!/bin/bash
# The three .deb packages that cpack makes: what each holds, how they depend
# on one another, and that Debian's checker, lintian, finds nothing to say.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$stage" && cpack --config "$build_dir/CPackConfig.cmake" -B "$stage/pkg" >"$stage/cpack.log" 2>&1) \
  || { cat "$stage/cpack.log"; fail "cpack"; }
app=$(ls "$stage"/pkg/tessio_*.deb)
lib=$(ls "$stage"/pkg/libtesslib1_*.deb)
dev=$(ls "$stage"/pkg/libtesslib-dev_*.deb)
version=$(dpkg-deb -f "$lib" Version)

# The listing is taken whole first: with pipefail, grep -q at the end of a
# pipe would race the writes of the commands before it.
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
has() {  # has DEB PATH-REGEX
  grep -qE "^\./$2\$" <<<"$(contents "$1")" || fail "$(basename "$1") lacks $2"
}
lacks() {
  if grep -qE "^\./$2\$" <<<"$(contents "$1")"; then fail "$(basename "$1") holds $2"; fi
}
depends_on() {  # depends_on DEB DEPENDENCY
  case ", $(dpkg-deb -f "$1" Depends), " in
    *", $2, "* | *", $2 ("*) ;;
    *) fail "$(basename "$1") does not depend on $2: $(dpkg-deb -f "$1" Depends)" ;;
  esac
}

# The program: dependencies found from the binaries, plus the SVG icon plugin,
# Qt's translations and the library of the very same version.
for dep in libqt6svg6 qt6-translations-l10n libc-l10n libqt6widgets6 libqt6core6 libc6; do depends_on "$app" "$dep"; done
case "$(dpkg-deb -f "$app" Depends)" in *"libtesslib1 (= $version)"*) ;; *) fail "tessio does not depend on libtesslib1 (= $version)" ;; esac
for f in usr/bin/tessio usr/bin/tessgrid usr/share/tessio/tessio.svg usr/share/man/man1/tessio.1.gz \
         usr/share/man/man1/tessgrid.1.gz usr/share/bash-completion/completions/tessgrid; do has "$app" "$f"; done
lacks "$app" 'usr/lib/.*'

# The library: the codecs and Qt found from it, its shlibs entry.
for dep in libpng16-16 libjpeg62-turbo zlib1g libdeflate0 libheif1 libde265-0 libwebp7 libwebpdemux2 libqt6gui6 libqt6core6; do
  depends_on "$lib" "$dep"
done
# The label catalogue, read at run time.
case ", $(dpkg-deb -f "$lib" Recommends), " in *", glabels-data, "*) ;; *) fail "libtesslib1 does not recommend glabels-data: $(dpkg-deb -f "$lib" Recommends)" ;; esac
has "$lib" 'usr/lib/(.*/)?libtesslib\.so\.1\.2\.0'
has "$lib" 'usr/lib/(.*/)?libtesslib\.so\.1'
# The face finder's module, and OpenCV found from it.
has "$lib" 'usr/lib/(.*/)?tesslib-1/tesslib-face\.so'
case ", $(dpkg-deb -f "$lib" Depends)" in *", libopencv-objdetect"*) ;; *) fail "libtesslib1 does not depend on OpenCV's objdetect: $(dpkg-deb -f "$lib" Depends)" ;; esac
lacks "$lib" 'usr/lib/(.*/)?libtesslib\.so'
lacks "$lib" 'usr/include/.*'
dpkg-deb -e "$lib" "$stage/lib-control"
grep -qx "libtesslib 1 libtesslib1 (= $version)" "$stage/lib-control/shlibs" || fail "libtesslib1's shlibs: $(cat "$stage/lib-control/shlibs")"

# The development files, tied to the library of the same version.
case "$(dpkg-deb -f "$dev" Depends)" in *"libtesslib1 (= $version)"*) ;; *) fail "libtesslib-dev does not depend on libtesslib1 (= $version)" ;; esac
depends_on "$dev" qt6-base-dev
for f in usr/include/tesslib/tesslib.h 'usr/lib/(.*/)?libtesslib\.so' 'usr/lib/(.*/)?cmake/tesslib/tesslibConfig\.cmake' \
         'usr/lib/(.*/)?cmake/tesslib/tesslibConfigVersion\.cmake' 'usr/lib/(.*/)?cmake/tesslib/tesslibTargets\.cmake' \
         'usr/lib/(.*/)?pkgconfig/tesslib\.pc'; do has "$dev" "$f"; done
lacks "$dev" 'usr/lib/(.*/)?libtesslib\.so\.1.*'

for deb in "$app" "$lib" "$dev"; do
  name=$(dpkg-deb -f "$deb" Package)
  for f in copyright changelog.Debian.gz; do has "$deb" "usr/share/doc/$name/$f"; done
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "tessio developers <maintainers@tessio.org>" ] || fail "$name's maintainer"
done

# Nothing from lintian but information ("I:") and overridden tags: it exits
# with 1 on an error or a warning, with 2 when it could not check at all.
rc=0
lintian --fail-on error,warning --tag-display-limit 0 "$app" "$lib" "$dev" >"$stage/lintian.log" 2>&1 || rc=$?
cat "$stage/lintian.log"
[ "$rc" -eq 0 ] || fail "lintian exited with $rc"

echo "package test passed"
