#!/usr/bin/env bash
# Installs what is missing, builds and starts Wolkenbuch.
#   scripts/run.sh            demo: a virtual logger on a pseudo-terminal plays a generated flight
#   scripts/run.sh --real     a real logger: runs in the current folder with its loggerc.ini
# Options after "--" go to the virtual logger (see tools/vlogger/README.md).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
here=$(pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target wolkenbuch wolkenbuch-vlogger

if [ "${1:-}" = "--real" ]; then
    cd "$here"
    exec "$top/build/app/wolkenbuch"
fi
[ "${1:-}" = "--" ] && shift

demo="$top/demo"
mkdir -p "$demo"
fifo=$(mktemp -u)
mkfifo "$fifo"
# The logger switches itself on 2 s after the program opens the port.
"$top/build/tools/vlogger/wolkenbuch-vlogger" --power-on delay --power-on-delay 2000 --baud 38400 \
    "$@" >"$fifo" </dev/null &
vlogger=$!
trap 'kill $vlogger 2>/dev/null || true; rm -f "$fifo"' EXIT
exec 3<"$fifo"
read -r device <&3
printf '[ComPort1]\nPort=%s\nBaudRate=38400\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=None\n' \
    "$device" >"$demo/loggerc.ini"
echo "Virtual logger on $device; press \"Daten einlesen\" to download a flight."
cd "$demo"
"$top/build/app/wolkenbuch"
