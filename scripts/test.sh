#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (headless): the normal build and its
# tests, its Debian package and the package's checks, the same tests in the portable variant built
# with clang under AddressSanitizer and UBSan, a bounded run of the fuzzer over the logger session
# (tests/fuzz/README.md), the session and window tests under ThreadSanitizer, and last the
# Windows build (scripts/windows.sh): its test programs under Wine and the end-to-end runs
# through a Wine COM port. The Windows toolchain is built once into its cache.
#   FUZZ_SECONDS=600 scripts/test.sh    fuzz longer than the default minute
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev python3 dpkg-dev file lintian man-db
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
step() { echo "== $1 (at ${SECONDS} s)"; }
# Every build here starts from nothing on CI: files compiled together in batches parse the Qt and
# GoogleTest headers once a batch, not once a file, which halves each build's time.
unity=-DCMAKE_UNITY_BUILD=ON

# A build in the background at idle priority, beside a step that leaves a core to spare; its
# output is shown when waited for. A failed step stops it.
pending=
background_build() {
    setsid chrt --idle 0 cmake --build "$1" -j"$jobs" "${@:2}" >"$1/build.log" 2>&1 &
    pending=$!
}
wait_build() {
    local status=0
    wait "$pending" || status=$?
    pending=
    cat "$1/build.log"
    echo "(the background build of $1 ended at ${SECONDS} s)"
    [ "$status" -eq 0 ] || { echo "Building $1 failed."; exit 1; }
}
# The Windows build goes on beside the Linux checks at idle priority, from the start: its
# toolchain first when the cache has none (the better part of an hour on 2 cores).
scripts/windows.sh packages
mkdir -p build-windows
windows_log=$PWD/build-windows/ci.log
setsid chrt --idle 0 bash -c 'scripts/windows.sh toolchain && scripts/windows.sh build' \
    >"$windows_log" 2>&1 &
windows=$!
trap '[ -z "$pending" ] || kill -- "-$pending" "$pending" 2>/dev/null || true
      [ -z "$windows" ] || kill -- "-$windows" 2>/dev/null || true' EXIT

step "Build and tests"
# Prefix /usr: the package below is made of this build, with no second one.
cmake -S . -B build "$unity" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

step "Debian package and its checks, the sanitizer build in the background"
# One build serves the portable variant, the sanitizers and the fuzzer: it is built without the
# Linux and POSIX extras (a port to another system starts so), with clang, AddressSanitizer and
# UBSan, and the code instrumented for the fuzzer too. The extras run in the normal build and
# under ThreadSanitizer below.
cmake -S . -B build-asan "$unity" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DWOLKENBUCH_PORTABLE=ON -DWOLKENBUCH_SANITIZE=ON -DWOLKENBUCH_FUZZ=ON -DWOLKENBUCH_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-O1 -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
background_build build-asan
deb=$(scripts/package.sh build)
tests/package/check_package.sh "$deb" build

step "Portable build with AddressSanitizer and UBSan: its tests (clang)"
wait_build build-asan
# Any report fails the run, leaks at exit included.
# Each test program runs whole, as one process: starting some 440 instrumented processes took a
# third of the step. The end-to-end tests mostly wait on the line and take one lane, the others
# the second; the layer probes go through ctest.
asan_lane() {
    local t
    for t in "$@"; do
        ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            timeout 900 "build-asan/tests/$t" --gtest_brief=1 ||
            { echo "$t failed in the sanitizer build."; return 1; }
    done
}
asan_lane e2e_tests >build-asan/e2e_tests.log 2>&1 &
e2e_lane=$!
asan_lane app_tests flightdata_tests link_tests logbook_tests vlogger_tests ||
    { kill "$e2e_lane" 2>/dev/null || true; exit 1; }
status=0
wait "$e2e_lane" || status=$?
cat build-asan/e2e_tests.log
[ "$status" -eq 0 ] || exit 1
ctest --test-dir build-asan --output-on-failure -R '^Layers[.]'

seconds=${FUZZ_SECONDS:-60}
step "Fuzzing the logger session for $seconds s, the ThreadSanitizer build in the background"
cmake -S . -B build-tsan "$unity" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DWOLKENBUCH_TSAN=ON -DWOLKENBUCH_BENCH=OFF "-DCMAKE_CXX_FLAGS=-O1" \
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
background_build build-tsan --target link_tests app_tests
# The fuzzer keeps its corpus and what it finds in a folder of its own.
run=$PWD/build-asan/fuzz-run
rm -rf "$run"
mkdir -p "$run/corpus"
cp tests/fuzz/corpus/* "$run/corpus/"
if ! (cd "$run" && ../tests/fuzz/fuzz_commands -max_total_time="$seconds" -max_len=4096 \
          -timeout=10 -artifact_prefix="$run/" -print_final_stats=1 corpus >fuzz.log 2>&1); then
    tail -n 60 "$run/fuzz.log"
    echo "The fuzzer found a fault; the input that shows it is in $run (see tests/fuzz/README.md)."
    exit 1
fi
grep -E "INITED|DONE|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$run/fuzz.log"

step "ThreadSanitizer: the session and window tests"
wait_build build-tsan
# Every report is written down; only those whose accesses both lie in Qt's libraries, which
# are not built for the tool, may pass (tests/tsan/check_reports.py lists them).
logs=build-tsan/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
for t in link_tests app_tests; do
    TSAN_OPTIONS="halt_on_error=0 exitcode=0 log_path=$PWD/$logs/$t" build-tsan/tests/$t \
        --gtest_brief=1
done
if ! python3 tests/tsan/check_reports.py "$logs" >"$logs/summary.txt"; then
    cat "$logs/summary.txt"
    exit 1
fi
cat "$logs/summary.txt"

step "Windows: the build beside the checks above, then its tests under Wine"
status=0
wait "$windows" || status=$?
windows=
grep '^== ' "$windows_log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$windows_log"
    echo "The Windows build failed (whole log: $windows_log)."
    exit 1
fi
scripts/windows.sh test
step "Done"
