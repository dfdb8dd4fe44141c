#!/usr/bin/env bash
# Measures the downloads of download-bench beside the same measurements of the program as it was
# before the logger session got its own thread (commit 2f0211c), in one run: offscreen and under
# Xvfb, the two programs taking turns.
#   tools/bench/before-after.sh [runs]          (default 20 runs a figure)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-20}
before=2f0211c
"$top/scripts/deps.sh" xvfb xauth

cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-bench" -j"$(nproc)" --target download-bench >/dev/null

old=$top/build-bench/before
if [ ! -d "$old/src" ]; then
    git -C "$top" worktree add --detach "$old/src" "$before" >/dev/null
fi
cp "$top/tools/bench/before/download_bench.cpp" "$old/src/tools/bench/download_bench.cpp"
cmake -S "$old/src" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$old/build" -j"$(nproc)" --target download-bench >/dev/null

run() { # platform program [environment ...]
    local platform=$1 program=$2
    shift 2
    if [ "$platform" = xcb ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@" "$program" --runs "$runs"
    else
        env QT_QPA_PLATFORM=offscreen "$@" "$program" --runs "$runs"
    fi
}
cd "$(mktemp -d)"
# The earlier program turned X's shared memory off for itself; its figures are taken so.
for platform in offscreen xcb; do
    run $platform "$old/build/tools/bench/download-bench" QT_XCB_NO_MITSHM=1 | grep RESULT
    run $platform "$top/build-bench/tools/bench/download-bench" | grep RESULT
done
