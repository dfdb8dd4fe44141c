#!/usr/bin/env bash
# Checks a built Debian package: the files it holds, the dependencies shlibdeps computed, one
# version everywhere, manual pages that format without a warning, and no lintian error.
#   tests/package/check_package.sh PACKAGE.deb BUILD-FOLDER
set -euo pipefail
deb=$1
build=$2
fail() { echo "package check: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
# The control fields, without the long description.
echo "$info" | grep -E '^ [A-Z][A-Za-z-]*:'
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
           libqt6printsupport6 libqt6sql6; do
    grep -qE "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" ||
        fail "no computed dependency on $lib"
done
grep -q "qt5" <<<"$depends" && fail "Qt 5 among the dependencies: $depends"
# Loaded, not linked, so named by hand: the flight book's SQLite driver.
for pkg in libqt6sql6-sqlite; do
    grep -qE "(^|, )$pkg(,|$| )" <<<"$depends" || fail "no dependency on $pkg"
done

version=$(echo "$info" | sed -n 's/^ Version: //p')
program=$("$build/app/wolkenbuch" --version | awk '{print $2}')
desktop=$(sed -n 's/^X-Wolkenbuch-Version=//p' "$build/app/wolkenbuch.desktop")
[ "$version" = "$program" ] && [ "$version" = "$desktop" ] ||
    fail "versions differ: package $version, --version $program, desktop entry $desktop"

# The pages as shipped; man exits 0 on a warning, so its messages decide.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
    warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        fail "man cannot format ${page#"$unpacked"}"
    [ -z "$warnings" ] || fail "${page#"$unpacked"}: $warnings"
done
echo "man --warnings: no warnings in $(cd "$unpacked" && echo usr/share/man/man1/*.1.gz)"

# Infos are shown too, for the log; exit 1 is lintian failing to run, 2 an error tag.
status=0
lint=$(lintian --display-info --fail-on error "$deb" 2>&1) || status=$?
lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
echo "${lint:-lintian: nothing to report}"
[ "$status" -ne 1 ] || fail "lintian could not check the package"
[ "$status" -eq 0 ] && ! grep -q '^E:' <<<"$lint" || fail "lintian reports errors"
echo "package check: $deb holds what it should, version $version"
