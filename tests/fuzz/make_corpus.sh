#!/usr/bin/env bash
# Records the seed corpus anew from exchanges with the virtual logger.
# Usage: tests/fuzz/make_corpus.sh [path of wolkenbuch-vlogger]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vlogger=${1:-$here/../../build/tools/vlogger/wolkenbuch-vlogger}
out=$here/corpus
mkdir -p "$out"
seed() { # name steps commands [vlogger options ...]
    local name=$1 steps=$2 commands=$3
    shift 3
    "$here/make_seed.py" --vlogger "$vlogger" --out "$out/$name" --steps "$steps" \
        --commands "$commands" "$@"
}
seed download read,download logger,left:100,right:400,save -- --record 15,12,0,3 --flags 0xFF --blocks 30
seed old-logger read,download logger,save -- --model old --record 31,4,0,1 --flags 0x1F --blocks 20
seed palm direct start,left:50,save -- --model palm --flags 0x03 --blocks 40
seed write-echo read,write start,box:1,rate:4,write,reset -- --record 15,12,0,3 --echo on
seed write-no-echo read,write start,box:1,rate:4,write -- --record 15,12,0,3 --echo off
seed noise-stray read,download logger,save -- --noise 30 --noise-at poweron --stray-byte 0 \
    --record 15,12,0,3 --flags 0x0F --blocks 12
seed telemetry read start,box:8,box:1,reset,start -- --record 14,29,0,0
seed switch-off read,download logger,right:300,save -- --record 7,1,0,2 --flags 0xFF --blocks 60 \
    --switch-off-after-blocks 25 --mid-block
seed vanish-in-download read,download logger,reset,logger --fail-read 120 -- --record 15,12,0,3 \
    --flags 0xFF --blocks 30
