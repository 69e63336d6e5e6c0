#!/bin/sh
# One libFuzzer test: run_fuzz.sh SCRATCH CORPUS PROGRAM OPTION...
# The program fuzzes from SCRATCH, emptied first, and CORPUS: each run starts from the corpus
# alone, so that with its fixed seed it repeats the run before. The inputs it adds land in
# SCRATCH and stay there until the next run.
set -eu
scratch=$1
corpus=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1 exec "$@" "$scratch" "$corpus"
