#!/usr/bin/env bash
# Runs a test program of the Windows build under Wine (CMake's emulator for the build):
#   run-test.sh PROGRAM.exe [ARGUMENTS]
# The build folder has a Wine prefix of its own (wine/), made on first use. Each run starts with
# the program's user folders empty (its archive, book and settings under AppData), as a Linux
# test run starts with a data folder of its own; so test programs of one build run one at a time.
set -euo pipefail
program=$1
shift
build=$(cd "$(dirname "$program")" && pwd)
export WINEPREFIX=$build/wine WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
exec 9>"$build/.wine.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1
    wineserver -w
fi
name=$(basename "$program" .exe)
for data in "$WINEPREFIX"/drive_c/users/*/AppData/{Roaming,Local}; do
    rm -rf "$data/$name" "$data/wolkenbuch" "$data/$name.ini" "$data/wolkenbuch.ini"
done
status=0
wine "$program" "$@" || status=$?
wineserver -w
exit "$status"
