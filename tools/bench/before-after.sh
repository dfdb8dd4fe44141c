#!/usr/bin/env bash
# Measures the program of an earlier commit beside today's (the working tree), in one run and
# under the same settings:
#   downloads   download-bench, offscreen and under Xvfb; the two programs take turns run by run
#               (before, after, before, after ...), each run a process of its own that first
#               downloads once without counting it (a process's first download is slower);
#   start-up    startup-bench under Xvfb: exec to the first paint of the main window, the earlier
#               program, today's and an empty Qt window taking turns.
# The earlier commit's download benchmark is today's source where that builds against it, else
# the commit's own. Worktrees and builds live in build-bench/: now/ is today's build, <commit>/src
# the commit's worktree and <commit>/build its build.
#
#   tools/bench/before-after.sh COMMIT [runs [archive-flights]]
#
# runs: runs a figure and program (default 20); archive-flights: flight files in the archive of
# each started program (default 500).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# One turn of both programs for each run; a run that fails gives "(0 runs)" or nothing.
alternate() { # platform
    local platform=$1 figure i side program
    for figure in window session cpu; do
        echo "  $platform: $figure" >&2
        for ((i = 0; i < runs; i++)); do
            for side in before after; do
                program=$old_bench
                [ $side = after ] && program=$now_bench
                (cd "$results" && QT_QPA_PLATFORM=$platform "$program" --only $figure \
                    --runs 1 --warmup 1 2>>"$log/download-bench.stderr" || true) |
                    sed -n "s/^RESULT \(after \|before \)\{0,1\}/$side\t$platform\t/p" \
                        >>"$results/downloads"
            done
        done
    done
}
if [ "${BEFORE_AFTER_INNER:-}" = xcb ]; then
    # The script again, inside xvfb-run, for the turns under X; the rest comes from outside.
    alternate xcb
    exit 0
fi

usage="usage: tools/bench/before-after.sh COMMIT [runs [archive-flights]]"
commit=$(git -C "$top" rev-parse --verify --quiet "${1:?$usage}^{commit}") ||
    { echo "$1 is no commit" >&2; exit 2; }
runs=${2:-20}
flights=${3:-500}
short=$(git -C "$top" rev-parse --short=7 "$commit")
"$top/scripts/deps.sh" xvfb xauth
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

bench=$top/build-bench
mkdir -p "$bench"
log=$bench/log
mkdir -p "$log"
build() { # source build log target ...
    local src=$1 dir=$2 out=$3
    shift 3
    cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DWOLKENBUCH_BENCH=ON >"$out" 2>&1 &&
        cmake --build "$dir" -j2 --target "$@" >>"$out" 2>&1
}

echo "Building today's programs (log: $log/now.log)" >&2
build "$top" "$bench/now" "$log/now.log" download-bench startup-bench empty-window wolkenbuch ||
    { echo "today's build failed: $log/now.log" >&2; exit 1; }
now_bench=$bench/now/tools/bench/download-bench

old=$bench/$short
if [ ! -e "$old/src/.git" ]; then
    git -C "$top" worktree add --detach "$old/src" "$commit" >/dev/null 2>&1
fi
# Today's benchmark where it builds against the earlier program; else the commit's own. A file
# copied only when it differs keeps the build up to date.
echo "Building $short with today's download benchmark (log: $log/$short-today.log)" >&2
cmp -s "$top/tools/bench/download_bench.cpp" "$old/src/tools/bench/download_bench.cpp" ||
    cp "$top/tools/bench/download_bench.cpp" "$old/src/tools/bench/download_bench.cpp"
if build "$old/src" "$old/build" "$log/$short-today.log" download-bench wolkenbuch; then
    old_source="today's source"
else
    echo "It does not build; building $short's own (log: $log/$short-own.log)" >&2
    git -C "$old/src" checkout --quiet -- tools/bench/download_bench.cpp
    build "$old/src" "$old/build" "$log/$short-own.log" download-bench wolkenbuch ||
        { echo "$short's own benchmark does not build: $log/$short-own.log" >&2; exit 1; }
    old_source="its own source"
fi
old_bench=$old/build/tools/bench/download-bench
# The program lies in app/ now, at the top of the build in early commits.
old_program=$(find "$old/build/app" "$old/build" -maxdepth 1 -name wolkenbuch -type f -perm -u+x \
    2>/dev/null | head -1 || true)

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
export results old_bench now_bench runs log
echo "Measuring, $runs runs a figure (this takes a while)" >&2
: >"$log/download-bench.stderr"
alternate offscreen
BEFORE_AFTER_INNER=xcb "${xvfb[@]}" "$0" "$@"
# ... which appended to the same file; the start-up under an X server of its own.
echo "  xcb: start-up" >&2
"${xvfb[@]}" "$bench/now/tools/bench/startup-bench" --runs "$runs" --archive-flights "$flights" \
    "before=$old_program" "after=$bench/now/app/wolkenbuch" \
    >"$results/startup" 2>"$log/startup-bench.stderr" || true

# The table: medians of the runs that gave a figure.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int(NR / 2) + 1] }'; }
ratio() {
    awk -v b="$1" -v a="$2" 'BEGIN { if (b + 0 > 0 && a + 0 > 0) printf "%.2f", a / b; else print "n/a" }'
}
ms() { if [ -n "$1" ]; then echo "$1 ms"; else echo n/a; fi; }
printf '\nBefore: %s (%s), its download benchmark built from %s\n' "$short" \
    "$(git -C "$top" log -1 --format=%cs "$commit")" "$old_source"
printf 'After:  the working tree at %s\n' "$(git -C "$top" describe --always --dirty)"
printf 'Medians of %s runs; downloads offscreen and under Xvfb, each run a process of its own after\n' \
    "$runs"
printf 'one download not counted, the programs taking turns; start-up under Xvfb, %s flights in the\n' \
    "$flights"
printf 'archive, taking turns with an empty Qt window. Ratio: after / before; (N): the runs that\n'
printf 'gave a figure, where not all did.\n\n'
grep -q "^before" "$results/downloads" ||
    printf 'The download benchmark of %s printed no figures in the form this table reads.\n\n' "$short"
row() { printf '%-56s | %22s | %22s | %5s\n' "$@"; }
row figure before after ratio
row "$(printf -- '-%.0s' {1..56})" "$(printf -- '-%.0s' {1..22})" \
    "$(printf -- '-%.0s' {1..22})" "-----"
# Each figure once, in the order measured; its value and unit from "NAME: median VALUE UNIT".
keys=$(awk -F'\t' '{ split($3, a, ": median "); k = $2 "\t" a[1]; if (!(k in s)) { s[k]; print k } }' \
    "$results/downloads")
while IFS=$'\t' read -r platform name; do
    [ -n "$name" ] || continue
    cells=()
    for side in before after; do
        values=$(awk -F'\t' -v s="$side" -v p="$platform" -v n="$name" '
            $1 == s && $2 == p {
                split($3, a, ": median ")
                if (a[1] != n || a[2] ~ /\(0 runs\)/) next
                split(a[2], b, " "); print b[1] "\t" b[2]
            }' "$results/downloads")
        m=$(cut -f1 <<<"$values" | grep . | median || true)
        if [ -n "$m" ]; then
            n=$(grep -c . <<<"$values")
            unit=$(head -1 <<<"$values" | cut -f2)
            [ "$n" = "$runs" ] || unit="$unit ($n)"
            cells+=("$m $unit")
        else
            cells+=("n/a")
        fi
    done
    rest=${name/ $platform/}
    case $rest in
    "window end "*) label="end of download, ${rest#window end }" ;;
    "window "*) label="window, ${rest#window }" ;;
    "session "*) label="session alone, ${rest#session }" ;;
    "cpu "*) label="CPU time, ${rest#cpu }" ;;
    *) label=$rest ;;
    esac
    [ "$platform" = xcb ] && platform=Xvfb
    row "$label, $platform" "${cells[0]}" "${cells[1]}" "$(ratio "${cells[0]%% *}" "${cells[1]%% *}")"
done <<<"$keys"
startup() { # name field
    sed -n "s/^RESULT startup $1: .*$2 \([0-9.]*\) ms.*/\1/p" "$results/startup"
}
for field in median min max; do
    b=$(startup before $field)
    a=$(startup after $field)
    row "start-up to first paint, $field, Xvfb" "$(ms "$b")" "$(ms "$a")" "$(ratio "$b" "$a")"
done
e=$(startup empty-window median)
printf '\nAn empty Qt window of the same size in the same run: median %s ms (min %s, max %s);\n' \
    "${e:-n/a}" "$(startup empty-window min)" "$(startup empty-window max)"
printf 'start-up over it: before %s, after %s.\n' "$(ratio "$e" "$(startup before median)")" \
    "$(ratio "$e" "$(startup after median)")"
t=$(startup text-window median)
printf 'The same window with one label and one button (text alone): median %s ms, %s over it.\n' \
    "${t:-n/a}" "$(ratio "$e" "$t")"
# Runs that gave no figure: the count beside a figure above, and here the start-ups.
grep -h 'failed)' "$results/startup" | grep -v ' 0 failed)' | sed 's/^RESULT /failed: /' || true
