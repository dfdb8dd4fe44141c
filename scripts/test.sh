#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (headless): the normal build and its
# tests, the same tests built with clang under AddressSanitizer and UBSan, and a bounded run of
# the fuzzer over the window's commands (tests/fuzz/README.md).
#   FUZZ_SECONDS=600 scripts/test.sh    fuzz longer than the default minute
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
step() { echo "== $1 (at ${SECONDS} s)"; }

step "Build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

step "Sanitizer build and tests (clang, AddressSanitizer and UBSan)"
# One build serves the tests and the fuzzer: the code is instrumented for both.
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DWOLKENBUCH_SANITIZE=ON -DWOLKENBUCH_FUZZ=ON -DWOLKENBUCH_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-O1 -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
cmake --build build-asan -j"$jobs"
# Any report fails the run, leaks at exit included.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600

seconds=${FUZZ_SECONDS:-60}
step "Fuzzing the commands for $seconds s"
# The fuzzer keeps its settings file, its corpus and what it finds in a folder of its own.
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
step "Done"
