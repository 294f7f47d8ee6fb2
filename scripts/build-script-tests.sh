#!/usr/bin/env bash
# The unit tests of the build script's modules (build.rs and build/), with
# the Visual Studio search compiled in as on Windows hosts: `rustc --test`
# over the same files cargo compiles, run from the repository's root. Then
# clippy over what cargo's own clippy run does not see: the tests and the
# Visual Studio code. Prints the test runner's summary line; exits non-zero
# when a test fails or clippy warns.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

out=target/build-script-tests
mkdir -p "$out"
flags=(--edition 2021 --test --cfg mishapkit_all_hosts -o "$out/tests" build.rs)
# core-sources.txt is read by one test through CARGO_MANIFEST_DIR, as cargo sets it.
export CARGO_MANIFEST_DIR=$PWD
rustc "${flags[@]}" || { echo "build script tests: do not compile"; exit 1; }
"$out/tests" -q >"$out/tests.log" 2>&1
status=$?
[ $status -eq 0 ] || sed -n '/^failures:/,$p' "$out/tests.log" | head -60
grep '^test result:' "$out/tests.log"
[ $status -eq 0 ] || exit 1

if command -v clippy-driver >/dev/null 2>&1; then
  for test in --test ""; do
    # shellcheck disable=SC2086 # empty or one flag
    clippy-driver --edition 2021 $test --cfg mishapkit_all_hosts -o "$out/clippy" build.rs \
      -D clippy::all -D clippy::pedantic -D warnings || { echo "clippy: warnings in the build script ${test:+(tests)}"; exit 1; }
  done
  echo "clippy: the build script's tests and Visual Studio code are clean"
fi
