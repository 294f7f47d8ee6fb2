#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   fuzz/run.sh [SECONDS]         run both targets, SECONDS each (default 10)
#   FUZZ_TARGETS=fuzz_bytes fuzz/run.sh 600
#
# A longer run for a person: `fuzz/run.sh 1800` (half an hour per target);
# findings land in fuzz/artifacts/, the growing corpora in fuzz/corpus-*/
# (both ignored by git). Reproduce one with `build-fuzz/fuzz_bytes FILE`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
targets=${FUZZ_TARGETS:-"fuzz_bytes fuzz_structured"}
cxx=${FUZZ_CXX:-clang++}
out=$root/build-fuzz
mkdir -p "$out/obj" "$root/fuzz/artifacts"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root")

# Core objects, compiled in parallel; rebuilt only when a source is newer.
mapfile -t sources < <(grep -v -e '^#' -e '^$' "$root/core-sources.txt")
objects=()
pids=()
for src in "${sources[@]}"; do
  obj=$out/obj/${src//\//_}.o
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ -n "$(find "$root/$src" "$root/syntax" "$root/src" -name '*.[ch]*' -newer "$obj" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -c "$root/$src" -o "$obj" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

for target in $targets; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/$target.cpp" "${objects[@]}" -o "$out/$target"
  corpus=$root/fuzz/corpus-$target
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/" \
    "$corpus" "$root/fuzz/seeds" 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==|SUMMARY|finding)' || true
  # grep hides the fuzzer's exit status; a finding leaves an artifact behind.
  if compgen -G "$root/fuzz/artifacts/*" > /dev/null; then
    echo "fuzz finding in fuzz/artifacts/" >&2
    exit 1
  fi
done
