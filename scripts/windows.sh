#!/usr/bin/env bash
# Builds Wolkenbuch for Windows on Debian, cross with MinGW-w64, and tests it under Wine.
#   scripts/windows.sh             all of the below: toolchain, build, test
#   scripts/windows.sh toolchain   Qt, SQLite, QCustomPlot and GoogleTest for Windows, built
#                                  once from Debian's sources and kept in the cache
#   scripts/windows.sh build       builds build-windows/ with cmake/windows-toolchain.cmake: the
#                                  program (wolkenbuch.exe, wolkenbuch-cli.exe), its DLLs and
#                                  plugins, ready to run from there, and the test programs
#   scripts/windows.sh test        the test programs under Wine, then the end-to-end runs
#                                  through a Wine COM port against the Linux build's virtual
#                                  logger (build/, built here when missing), the window's on Xvfb
#   scripts/windows.sh packages    installs only what the others need from Debian
#   scripts/windows.sh smoke       runs the toolchain's check again
#   scripts/windows.sh prefix      prints the cached prefix (fails when there is none)
# The cache is $WOLKENBUCH_WINDOWS_CACHE, by default ~/.cache/wolkenbuch-windows. Each set of
# versions gets a folder of its own; it is used only once its stamp "complete" is written, so
# a build that was stopped is resumed, never taken half-done.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

# Raise this when the way the toolchain is built changes, so caches built before are redone.
recipe=1
triple=x86_64-w64-mingw32
cache=${WOLKENBUCH_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wolkenbuch-windows}
jobs=$(nproc)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

say() { printf '== %s\n' "$*" >&2; }
die() {
    printf 'windows.sh: %s\n' "$*" >&2
    exit 1
}

# Runs a step and prints how long it took.
timed() {
    local what=$1 start=$SECONDS
    shift
    "$@"
    say "$what ($((SECONDS - start)) s)"
}

# Other builds share the cores: the long ones run only when the machine is otherwise idle.
idle() {
    if chrt --idle 0 true 2>/dev/null; then
        chrt --idle 0 "$@"
    else
        nice -n 19 "$@"
    fi
}

installPackages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# apt-get source needs deb-src entries; they are added, in a file of their own, for the archive
# and suite the deb entries name.
ensureSourceEntries() {
    apt-cache showsrc qt6-base >/dev/null 2>&1 && return 0
    local file=/etc/apt/sources.list.d/wolkenbuch-deb-src.sources entries
    entries=$(
        {
            cat /etc/apt/sources.list.d/*.sources 2>/dev/null
            echo
        } | awk '
            /^[ \t]*$/ { if (deb && uris != "") print uris "\t" signed; deb = 0; uris = ""; signed = ""; next }
            /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/) }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
            /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
            /^Suites:/ { if ($0 !~ /[ \t]bookworm([ \t]|$)/) deb = 0 }'
        [ ! -f /etc/apt/sources.list ] ||
            awk '$1 == "deb" && $0 ~ /[ \t]bookworm[ \t]/ {
                     uri = ($2 ~ /^\[/) ? $3 : $2; print uri "\t" }' /etc/apt/sources.list
    )
    [ -n "$entries" ] || die "no bookworm entry in the apt sources to add deb-src to"
    say "Adding deb-src entries ($file)"
    {
        while IFS=$'\t' read -r uris signed; do
            echo "Types: deb-src"
            echo "URIs: $uris"
            echo "Suites: bookworm"
            echo "Components: main"
            [ -z "$signed" ] || echo "Signed-By: $signed"
            echo
        done <<<"$(printf '%s\n' "$entries" | sort -u)"
    } | "${sudo[@]}" tee "$file" >/dev/null
    "${sudo[@]}" apt-get update -qq
    apt-cache showsrc qt6-base >/dev/null 2>&1 || die "apt-get source still finds no qt6-base"
}

# The newest version of a source package the archive offers.
sourceVersion() {
    local best="" v
    for v in $(apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2 }'); do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    [ -n "$best" ] || die "no source package $1"
    echo "$best"
}

installedVersion() { dpkg-query -W -f='${Version}' "$1"; }

# Qt's host tools come from Debian's packages, so the Qt source must be of the same version.
readVersions() {
    qtVersion=$(installedVersion qt6-base-dev)
    sqliteVersion=$(sourceVersion sqlite3)
    qcpVersion=$(sourceVersion qcustomplot)
    gtestVersion=$(installedVersion googletest)
    mingwVersion="$(installedVersion g++-mingw-w64-x86-64-posix)/$(installedVersion mingw-w64-x86-64-dev)"
    local key="r$recipe qt$qtVersion sqlite$sqliteVersion qcp$qcpVersion gtest$gtestVersion mingw$mingwVersion"
    # Readable, and safe as a folder name.
    key=$(printf '%s' "$key" | tr -c 'A-Za-z0-9.+_-' '_')
    home=$cache/$key
    prefix=$home/prefix
    work=$home/work
}

hostPackages=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth dpkg-dev cmake ninja-build
              perl tcl qt6-base-dev qt6-base-dev-tools googletest xz-utils fonts-liberation
              qt6-translations-l10n librsvg2-bin)

# Unpacks Debian's source package NAME=VERSION into $work/src/NAME once.
fetchSource() {
    local name=$1 version=$2 dir=$work/src/$1
    [ -f "$work/stamps/source-$name" ] && return 0
    rm -rf "$dir"
    mkdir -p "$dir" "$work/stamps"
    (cd "$dir" && apt-get source -qq --only-source "$name=$version" >/dev/null)
    touch "$work/stamps/source-$name"
}

# The folder apt-get source unpacked NAME into.
sourceDir() {
    local d
    for d in "$work/src/$1"/*/; do
        [ -d "$d/debian" ] && {
            echo "${d%/}"
            return 0
        }
    done
    die "no unpacked source of $1"
}

# CMake for Windows with this repository's toolchain file and the cached prefix.
crossCmake() {
    WOLKENBUCH_WINDOWS_PREFIX=$prefix cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/windows-toolchain.cmake" \
        -DWOLKENBUCH_WINDOWS_PREFIX="$prefix" "$@"
}

# Debian's sqlite3 source is SQLite's source tree; its amalgamation is made with the native
# tools, then compiled for Windows as a static library the Qt SQLite driver links.
buildSqlite() {
    [ -f "$work/stamps/sqlite" ] && return 0
    fetchSource sqlite3 "$sqliteVersion"
    local src b=$work/sqlite-native
    src=$(sourceDir sqlite3)
    if [ -f "$src/sqlite3.c" ]; then
        cp "$src/sqlite3.c" "$src/sqlite3.h" "$work/"
    else
        rm -rf "$b" && mkdir -p "$b"
        (cd "$b" && "$src/configure" --disable-tcl >/dev/null && idle make -s sqlite3.c >/dev/null)
        cp "$b/sqlite3.c" "$b/sqlite3.h" "$work/"
    fi
    mkdir -p "$prefix/include" "$prefix/lib"
    # The options Debian builds its SQLite with, less those that need other libraries.
    idle "$triple-gcc-posix" -O2 -c "$work/sqlite3.c" -o "$work/sqlite3.o" \
        -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 \
        -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE \
        -DSQLITE_ENABLE_JSON1 -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_UNLOCK_NOTIFY \
        -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
    rm -f "$prefix/lib/libsqlite3.a"
    "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
    cp "$work/sqlite3.h" "$prefix/include/"
    touch "$work/stamps/sqlite"
}

# Only what the program loads: Core, Gui, Widgets, PrintSupport, Sql with SQLite, Test; the
# Windows platform plugin with DirectWrite, plus offscreen for headless runs.
qtOptions=(
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
    # The Windows platform plugin does not build without OpenGL.
    -DINPUT_opengl=dynamic
    -DFEATURE_zstd=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
    # The DirectWrite font engine is built only with Direct2D; its platform plugin is not needed.
    -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
    # The source lacks wintab.h.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF
    -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
    -DFEATURE_testlib=ON -DFEATURE_printsupport=ON -DFEATURE_widgets=ON
    -DFEATURE_style_windows=ON -DFEATURE_style_windowsvista=ON -DFEATURE_style_fusion=ON
    -DFEATURE_directwrite=ON -DFEATURE_directwrite3=ON
)

buildQt() {
    [ -f "$work/stamps/qt" ] && return 0
    fetchSource qt6-base "$qtVersion"
    local src b=$work/qt-build
    src=$(sourceDir qt6-base)
    # A build stopped halfway goes on; with changed options it is configured again first.
    if [ ! -f "$b/build.ninja" ] || [ "$(cat "$b/wolkenbuch-options" 2>/dev/null)" != "${qtOptions[*]}" ]; then
        [ -f "$b/CMakeCache.txt" ] || rm -rf "$b"
        crossCmake -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
            "${qtOptions[@]}" >"$work/qt-configure.log" ||
            {
                tail -40 "$work/qt-configure.log" >&2
                die "Qt's configure failed (whole log: $work/qt-configure.log)"
            }
        grep -A200 -m1 'Configure summary' "$work/qt-configure.log" >&2 || true
        printf '%s' "${qtOptions[*]}" >"$b/wolkenbuch-options"
    fi
    idle cmake --build "$b" -j"$jobs"
    cmake --install "$b" >/dev/null
    touch "$work/stamps/qt"
}

# QCustomPlot as a DLL, with the CMake package Debian's libqcustomplot-dev has
# (QCustomPlotQt6::QCustomPlotQt6).
buildQcustomplot() {
    [ -f "$work/stamps/qcustomplot" ] && return 0
    fetchSource qcustomplot "$qcpVersion"
    local src b=$work/qcustomplot-build
    src=$(sourceDir qcustomplot)
    rm -rf "$b"
    crossCmake -S "$repo/scripts/windows/qcustomplot" -B "$b" -DQCUSTOMPLOT_SOURCE="$src" \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    idle cmake --build "$b" -j"$jobs"
    cmake --install "$b" >/dev/null
    touch "$work/stamps/qcustomplot"
}

# GoogleTest from Debian's googletest package, as static libraries.
buildGtest() {
    [ -f "$work/stamps/gtest" ] && return 0
    local b=$work/gtest-build
    rm -rf "$b"
    crossCmake -S /usr/src/googletest -B "$b" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
    idle cmake --build "$b" -j"$jobs"
    cmake --install "$b" >/dev/null
    touch "$work/stamps/gtest"
}

# The MinGW runtime a program built with the posix compilers needs beside it.
runtimeDlls() {
    local name
    for name in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
        "$triple-g++-posix" -print-file-name="$name"
    done
}

# Wine with a prefix of its own, quiet and without a display.
wineRun() {
    WINEPREFIX=${winePrefix:?} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= "$@"
}

# Wine does not hand QT_* variables of the Linux environment to Windows programs; they go into
# the prefix's own environment instead.
wineSetEnv() {
    wineRun wine reg add 'HKCU\Environment' /v "$1" /d "$2" /f >/dev/null 2>&1
    wineRun wineserver -w
}

prepareWine() {
    winePrefix=$1
    [ -f "$winePrefix/system.reg" ] && return 0
    mkdir -p "$winePrefix"
    wineRun wineboot -i >/dev/null 2>&1
    wineRun wineserver -w
}

# A small Widgets, SQL, QCustomPlot and GoogleTest program built in folder B against the cached
# toolchain and run headless under Wine.
smokeCheck() {
    local b=$1 deploy=$1/deploy
    rm -rf "$b"
    crossCmake -S "$repo/scripts/windows/smoke" -B "$b" >/dev/null
    idle cmake --build "$b" -j"$jobs" >/dev/null
    mkdir -p "$deploy"/{platforms,sqldrivers,styles}
    cp "$b/wolkenbuch-smoke.exe" "$deploy/"
    local dll
    for dll in Core Gui Widgets Sql PrintSupport; do cp "$prefix/bin/Qt6$dll.dll" "$deploy/"; done
    cp "$prefix"/bin/*QCustomPlotQt6*.dll "$deploy/"
    cp "$prefix/plugins/platforms/qoffscreen.dll" "$prefix/plugins/platforms/qwindows.dll" \
        "$deploy/platforms/"
    cp "$prefix/plugins/sqldrivers/qsqlite.dll" "$deploy/sqldrivers/"
    cp "$prefix"/plugins/styles/*.dll "$deploy/styles/"
    runtimeDlls | xargs -I{} cp {} "$deploy/"
    prepareWine "$b/wine"
    wineSetEnv QT_QPA_PLATFORM offscreen
    local out
    out=$(cd "$deploy" && wineRun wine ./wolkenbuch-smoke.exe 2>&1 | tr -d '\r') ||
        {
            printf '%s\n' "$out" >&2
            die "the smoke program failed under Wine"
        }
    printf '%s\n' "$out" | sed 's/^/   /' >&2
    grep -q 'platform offscreen' <<<"$out" || die "the smoke program did not run headless"
}

toolchain() {
    timed "Packages ready" installPackages "${hostPackages[@]}"
    timed "Source entries ready" ensureSourceEntries
    readVersions
    if [ -f "$home/complete" ]; then
        say "Toolchain in $home is complete"
        return 0
    fi
    say "Building the toolchain in $home"
    mkdir -p "$work/stamps" "$prefix"
    printf 'recipe %s\nqt6-base %s\nsqlite3 %s\nqcustomplot %s\ngoogletest %s\nmingw %s\n' \
        "$recipe" "$qtVersion" "$sqliteVersion" "$qcpVersion" "$gtestVersion" "$mingwVersion" \
        >"$home/versions"
    timed "SQLite for Windows built" buildSqlite
    timed "Qt for Windows built" buildQt
    timed "QCustomPlot for Windows built" buildQcustomplot
    timed "GoogleTest for Windows built" buildGtest
    timed "Smoke check under Wine passed" smokeCheck "$work/smoke"
    rm -rf "$work"
    touch "$home/complete"
    ln -sfn "$home" "$cache/current.new" && mv -T "$cache/current.new" "$cache/current"
    say "Toolchain ready: $prefix ($(du -sh "$home" | cut -f1))"
}

completePrefix() {
    readVersions
    [ -f "$home/complete" ] || die "no complete toolchain for these versions; run: scripts/windows.sh toolchain"
}

# The project's own build, with the test programs; files compiled together in batches.
build() {
    completePrefix
    timed "Configured build-windows" crossCmake -S . -B build-windows -DWOLKENBUCH_BENCH=OFF \
        -DCMAKE_UNITY_BUILD=ON >/dev/null
    timed "Built build-windows" cmake --build build-windows -j"$jobs"
}

# The Linux build's virtual logger and program, which the end-to-end runs compare against.
linuxBuild() {
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build build -j"$jobs" --target wolkenbuch wolkenbuch-vlogger
}

testAll() {
    [ -f build-windows/CMakeCache.txt ] || die "no build-windows; run: scripts/windows.sh build"
    # One test program at a time: they share the build's Wine prefix and their user folders.
    timed "Test programs passed under Wine" ctest --test-dir build-windows --output-on-failure \
        -j1 --timeout 1800
    timed "Linux program and virtual logger ready" linuxBuild
    timed "End-to-end runs passed under Wine" \
        xvfb-run -a -s "-screen 0 1024x768x24" tests/windows/wine_e2e.sh build-windows build
}

# The smoke check again, against the finished toolchain.
smoke() {
    completePrefix
    local b
    b=$(mktemp -d)
    timed "Smoke check under Wine passed" smokeCheck "$b/smoke"
    rm -rf "$b"
}

case ${1:-all} in
packages)
    timed "Packages ready" installPackages "${hostPackages[@]}"
    timed "Source entries ready" ensureSourceEntries
    ;;
all)
    toolchain
    build
    testAll
    ;;
toolchain) toolchain ;;
smoke) smoke ;;
build) build ;;
test) testAll ;;
prefix)
    completePrefix
    echo "$prefix"
    ;;
*) die "usage: scripts/windows.sh [all|toolchain|build|test|smoke|prefix]" ;;
esac
