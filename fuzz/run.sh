#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them, all at once, for a bounded time.
#
#   fuzz/run.sh [SECONDS]         run every target, SECONDS each (default 10)
#   FUZZ_TARGETS=fuzz_bytes fuzz/run.sh 600
#
# A longer run for a person: `fuzz/run.sh 1800` (half an hour per target);
# findings land in fuzz/artifacts/, the growing corpora in fuzz/corpus-*/
# (both ignored by git), each target's full log in target/build-fuzz/TARGET.log.
# Reproduce a finding with `target/build-fuzz/fuzz_bytes FILE`, or turn it into a
# case of tests/fuzz_regressions_test.cpp.
#
# Seeds: fuzz/seeds/ (written by hand) and every item deriving Error in the
# end-to-end and compile-fail sources, extracted afresh on each run. The
# bridge target (fuzz_bridge, the C entry fed the shim's byte format) starts
# from fuzz/seeds-bridge/ (a few of those items, written by
# `extract_seeds --bridge`, and a few malformed buffers) and from all the
# items in that format, each also as a macro would hand it over, with its
# fragments in invisible groups.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
targets=${FUZZ_TARGETS:-"fuzz_bytes fuzz_structured fuzz_bridge"}
cxx=${FUZZ_CXX:-clang++}
out=$root/target/build-fuzz
mkdir -p "$out/obj" "$root/fuzz/artifacts"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root")

# Core objects, compiled in parallel; rebuilt only when a source is newer.
mapfile -t sources < <(grep -v -e '^#' -e '^$' "$root/core-sources.txt")
# What only tests, tools and fuzzers use: the shim's side of the byte format
# (the bridge target, the seed extractor), the printer the checks compare by.
for src in "$root"/test_support/*.cpp; do
  sources+=("test_support/${src##*/}")
done
objects=()
pids=()
for src in "${sources[@]}"; do
  obj=$out/obj/${src//\//_}.o
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ -n "$(find "$root/$src" "$root/base" "$root/syntax" "$root/src" "$root/test_support" -name '*.[ch]*' -newer "$obj" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -c "$root/$src" -o "$obj" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

for target in $targets; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/$target.cpp" "${objects[@]}" -o "$out/$target" &
  pids+=($!)
done
"$cxx" "${flags[@]}" "$root/fuzz/extract_seeds.cpp" "${objects[@]}" -o "$out/extract_seeds" &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done

seeds=$out/seeds-e2e
rm -rf "$seeds"
mkdir -p "$seeds"
shopt -s nullglob
"$out/extract_seeds" "$seeds" "$root"/mishapkit/tests/*.rs "$root"/mishapkit/tests/ui*/*.rs
bridge_seeds=$out/seeds-bridge-e2e
rm -rf "$bridge_seeds"
mkdir -p "$bridge_seeds"
"$out/extract_seeds" --bridge "$bridge_seeds" "$root"/mishapkit/tests/*.rs "$root"/mishapkit/tests/ui*/*.rs

# Only what this run leaves behind counts as its finding.
marker=$out/run-started
touch "$marker"
declare -A running=()
for target in $targets; do
  corpus=$root/fuzz/corpus-$target
  mkdir -p "$corpus"
  # Byte buffers are no Rust text: the Rust dictionary would only add noise.
  if [ "$target" = fuzz_bridge ]; then
    inputs=("$root/fuzz/seeds-bridge" "$bridge_seeds")
  else
    inputs=(-dict="$root/fuzz/rust.dict" "$root/fuzz/seeds" "$seeds")
  fi
  echo "== $target: ${seconds}s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/" \
    "$corpus" "${inputs[@]}" > "$out/$target.log" 2>&1 &
  running[$target]=$!
done

status=0
for target in $targets; do
  wait "${running[$target]}" || status=1
  echo "-- $target"
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|==[0-9]+==|SUMMARY|finding)' \
    "$out/$target.log" || true
done

if [ -n "$(find "$root/fuzz/artifacts" -type f -newer "$marker" -print -quit)" ]; then
  echo "fuzz finding in fuzz/artifacts/ (logs in target/build-fuzz/)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "a fuzz target failed (logs in target/build-fuzz/)" >&2
  exit 1
fi
