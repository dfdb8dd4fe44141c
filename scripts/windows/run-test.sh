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
# Wine's own processes outlive the program: none of them may inherit the lock.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
fi
name=$(basename "$program" .exe)
for data in "$WINEPREFIX"/drive_c/users/*/AppData/{Roaming,Local}; do
    rm -rf "$data/$name" "$data/wolkenbuch" "$data/$name.ini" "$data/wolkenbuch.ini"
done
# A crash that Wine's debugger catches may still end with status 0: a test program passes only
# when it also wrote its report, which GoogleTest does last.
report=$(mktemp "$build/.report-XXXXXX.xml")
rm -f "$report"
status=0
wine "$program" "$@" "--gtest_output=xml:Z:${report//\//\\}" 9>&- || status=$?
wineserver -w 9>&-
if [ "$status" -eq 0 ] && [ ! -s "$report" ]; then
    echo "$name ended before its tests did (a crash?)" >&2
    status=1
fi
rm -f "$report"
exit "$status"
