#!/usr/bin/env bash
# The Windows program end to end under Wine, against the virtual logger of the Linux build on a
# pseudo-terminal that the Wine prefix knows as a COM port: a dosdevices link, registered in
# Wine's own HKLM\Software\Wine\Ports, from which Wine fills the serial device map
# (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) the program's port list reads. Each command runs once through the
# Windows program and once through the Linux program against the same logger; what they print,
# what the logger received and the CSV they wrote must be the same bytes.
#   tests/windows/wine_e2e.sh WINDOWS_BUILD LINUX_BUILD
# With DISPLAY set (Xvfb), the window of the Windows build is driven through a download too.
set -euo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
vlogger=$linux/tools/vlogger/wolkenbuch-vlogger
program=$linux/app/wolkenbuch
for f in "$vlogger" "$program" "$win/wolkenbuch-cli.exe" "$win/app_tests.exe"; do
    [ -x "$f" ] || { echo "wine_e2e: $f is missing" >&2; exit 2; }
done

export WINEPREFIX=$win/wine-e2e WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1
    wineserver -w
fi
work=$(mktemp -d)
com=COM7
# Each logger links its terminal here; the COM port leads here for the whole run.
link=$work/port
ln -sfn "$link" "$WINEPREFIX/dosdevices/${com,,}"
wine reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "$link" /f >/dev/null 2>&1
# Wine reads its ports when it starts.
wineserver -k 2>/dev/null || true
wineserver -w
logger_pid=
cleanup() {
    [ -z "$logger_pid" ] || kill "$logger_pid" 2>/dev/null || true
    rm -rf "$work"
    rm -f "$WINEPREFIX/dosdevices/${com,,}"
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

failures=0
pass() { echo "  ok    $*"; }
fail() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}

# Starts the logger with the given options on a new pseudo-terminal linked as the COM port; it
# ends when the program closes the port. Sets device to the terminal's path.
startLogger() {
    local log=$1
    shift
    coproc LOGGER { exec "$vlogger" --link "$link" --exit-on-close --log "$log" "$@"; }
    logger_pid=$LOGGER_PID
    # The first line names the device once it is ready.
    IFS= read -r -t 30 device <&"${LOGGER[0]}" || { echo "the logger did not start" >&2; exit 1; }
}

stopLogger() {
    wait "$logger_pid" 2>/dev/null || true
    logger_pid=
}

# What the logger received, without the times.
received() { awk '$2 == "rx" { print $3 }' "$1"; }

# Runs one command through both programs. $1: a name; $2: logger options (one string);
# the rest: the command. Leaves win.out/.err/.status/.rx and linux.* in $work/NAME/.
both() {
    local name=$1 opts=$2
    shift 2
    local d=$work/$name
    mkdir -p "$d/win" "$d/linux"
    # shellcheck disable=SC2086
    startLogger "$d/win.log" $opts
    printf '[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' "$com" >"$d/win/loggerc.ini"
    local start=$SECONDS
    (cd "$d/win" && wine "$win/wolkenbuch-cli.exe" "$@" >"$d/win.out" 2>"$d/win.err") &&
        echo 0 >"$d/win.status" || echo $? >"$d/win.status"
    echo "$((SECONDS - start))" >"$d/win.seconds"
    stopLogger
    # shellcheck disable=SC2086
    startLogger "$d/linux.log" $opts
    printf '[ComPort1]\nPort=%s\nBaudRate=115200\n' "$device" >"$d/linux/loggerc.ini"
    start=$SECONDS
    (cd "$d/linux" && QT_QPA_PLATFORM=offscreen "$program" "$@" >"$d/linux.out" 2>"$d/linux.err") &&
        echo 0 >"$d/linux.status" || echo $? >"$d/linux.status"
    echo "$((SECONDS - start))" >"$d/linux.seconds"
    stopLogger
    received "$d/win.log" >"$d/win.rx"
    received "$d/linux.log" >"$d/linux.rx"
}

# The text without Windows' line ends and without the archive's path, which differs by system
# and by the second of the download.
plain() { tr -d '\r' <"$1" | sed 's/^Archiviert: .*/Archiviert: …/'; }

same() {
    local what=$1 a=$2 b=$3
    if cmp -s <(plain "$a") <(plain "$b"); then pass "$what"; else
        fail "$what"
        diff <(plain "$a") <(plain "$b") | head -20 || true
    fi
}

check() {
    local name=$1 d=$work/$1
    same "$name: exit status ($(cat "$d/win.status"))" "$d/win.status" "$d/linux.status"
    same "$name: bytes the logger received" "$d/win.rx" "$d/linux.rx"
    same "$name: standard output" "$d/win.out" "$d/linux.out"
    [ "$(cat "$d/win.status")" = 0 ] || sed 's/^/        /' "$d/win.err"
}

echo "== Read the configuration through $com"
both read-config "--baud 115200 --power-on-delay 300 --flags 0x1F --rate 12" read-config
check read-config
grep -q 'Höhe' "$work/read-config/win.out" && pass "read-config: German text (UTF-8)" ||
    fail "read-config: German text (UTF-8)"

echo "== Write the configuration through $com"
both write-config "--baud 115200 --power-on-delay 300" \
    write-config --channels hoehe,speed,rc1 --interval "0,5 s"
check write-config

echo "== Download 3000 blocks through $com"
both download "--baud 115200 --power-on-delay 300 --flags 0xFF --rate 29 --blocks 3000 --seed 7 \
--dump-csv $work/recording.csv" download --output flug.csv --archive archiv
check download
d=$work/download
cmp -s "$d/win/flug.csv" "$d/linux/flug.csv" && pass "download: CSV byte-identical to Linux" ||
    fail "download: CSV byte-identical to Linux"
cmp -s "$d/win/flug.csv" "$work/recording.csv" && pass "download: CSV equals the recording" ||
    fail "download: CSV equals the recording"
grep -q '^Archiviert: Z:\\' "$d/win.out" && pass "download: the archive named with Windows' separators" ||
    fail "download: the archive named with Windows' separators"
archived=$(find "$d/win/archiv" -name '*.csv' | head -1)
[ -n "$archived" ] && cmp -s "$archived" "$d/win/flug.csv" &&
    pass "download: archived copy equals the CSV" || fail "download: archived copy equals the CSV"
echo "  (download: Windows program under Wine $(cat "$d/win.seconds") s, Linux program $(cat "$d/linux.seconds") s)"

echo "== A port that is not there"
(cd "$work" && wine "$win/wolkenbuch-cli.exe" read-config --port COM42 >/dev/null 2>"$work/missing.err") &&
    status=0 || status=$?
[ "$status" -ne 0 ] && grep -q 'Die Schnittstelle COM42 gibt es nicht' "$work/missing.err" &&
    pass "a missing COM42 is named (exit $status)" || fail "a missing COM42 is named (exit $status)"

if [ -n "${DISPLAY:-}" ]; then
    echo "== The window downloads through $com (display $DISPLAY)"
    startLogger "$work/window.log" --baud 115200 --flags 0xFF --rate 29 --blocks 700 --seed 5 \
        --dump-csv "$work/window-recording.csv"
    # Wine hands no QT_* variable on: the platform goes as Qt's own argument.
    if WOLKENBUCH_E2E_PORT=$com WOLKENBUCH_E2E_RECORDING=$(winepath -w "$work/window-recording.csv") \
        wine "$win/app_tests.exe" -platform windows --gtest_filter='WineWindowE2E.*' \
        --gtest_brief=1 >"$work/window.out" 2>&1 &&
        grep -q '\[  PASSED  \] 1 test' "$work/window.out"; then
        pass "window: downloaded and saved flight equals the recording"
    else
        fail "window: downloaded and saved flight equals the recording"
        tr -d '\r' <"$work/window.out" | grep -v '^\s*$' | tail -20
    fi
    stopLogger
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures end-to-end checks failed under Wine."
    exit 1
fi
echo "All end-to-end checks passed under Wine."
