#!/usr/bin/env bash
# Checks a built Debian package: the files it holds, the dependencies shlibdeps computed, one
# version everywhere, and no lintian error.
#   tests/package/check_package.sh PACKAGE.deb BUILD-FOLDER
set -euo pipefail
deb=$1
build=$2
fail() { echo "package check: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
echo "$info" | sed -n '/Package:/,$p'
for f in ./usr/bin/wolkenbuch ./usr/bin/wolkenbuch-vlogger \
         ./usr/share/applications/wolkenbuch.desktop \
         ./usr/share/icons/hicolor/scalable/apps/wolkenbuch.svg \
         ./usr/share/man/man1/wolkenbuch.1.gz ./usr/share/man/man1/wolkenbuch-vlogger.1.gz \
         ./usr/share/doc/wolkenbuch/copyright ./usr/share/doc/wolkenbuch/changelog.gz; do
    grep -qx "$f" <<<"$contents" || fail "$f is missing"
done
# Nothing of the build or the tests comes along.
allowed='^\./usr/(share/)?$|^\./usr/(bin|share/(applications|icons|man|doc))(/|$)'
unexpected=$(grep -vE "$allowed" <<<"$contents" || true)
[ -z "$unexpected" ] || fail "unexpected files: $(tr '\n' ' ' <<<"$unexpected")"
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
# Computed by shlibdeps from the binaries, with their versions.
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
           libqt6printsupport6; do
    grep -qE "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" ||
        fail "no computed dependency on $lib"
done
grep -q "qt5" <<<"$depends" && fail "Qt 5 among the dependencies: $depends"

version=$(echo "$info" | sed -n 's/^ Version: //p')
program=$("$build/app/wolkenbuch" --version | awk '{print $2}')
desktop=$(sed -n 's/^X-Wolkenbuch-Version=//p' "$build/app/wolkenbuch.desktop")
[ "$version" = "$program" ] && [ "$version" = "$desktop" ] ||
    fail "versions differ: package $version, --version $program, desktop entry $desktop"

lint=$(lintian "$deb" 2>/dev/null || true)
echo "${lint:-lintian: nothing to report}"
grep -q '^E:' <<<"$lint" && fail "lintian reports errors"
echo "package check: $deb holds what it should, version $version"
