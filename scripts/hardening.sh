#!/usr/bin/env bash
# The core runs inside the user's compiler, so it is tested where a crash,
# a race or undefined behaviour would show:
#   1. every C++ unit test under AddressSanitizer + UndefinedBehaviorSanitizer
#      (target/build-asan/);
#   2. the concurrency test under ThreadSanitizer (target/build-tsan/);
#   3. an internal error of the core, reported by rustc as a compile error
#      through the real shim (target/build-shim/);
#   4. every fuzz target for a few seconds each (fuzz/run.sh): source text
#      (fuzz_bytes, fuzz_structured) and the shim's byte format fed to the
#      C entry (fuzz_bridge), when clang can build libFuzzer programs.
# Exits non-zero when any step fails; the others still run.
#
#   scripts/hardening.sh                  as the test command runs it
#   FUZZ_SECONDS=600 scripts/hardening.sh longer fuzzing (0: none)
#   HARDENING_STEPS="asan shim" scripts/hardening.sh   some steps only
#
# As root, installs clang and its sanitizer runtimes when they are missing.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

FUZZ_SECONDS=${FUZZ_SECONDS:-10}

ensure_packages clang libclang-rt-14-dev cmake ninja-build libgtest-dev ||
  echo "sanitizer builds fall back to the compilers that are installed"

if command -v clang++ >/dev/null 2>&1; then
  cxx=clang++
else
  cxx=g++
fi

sanitized_build() {
  local dir=$1 sanitize=$2
  shift 2
  # A folder configured for another compiler cannot switch.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:FILEPATH=$(command -v "$cxx")" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake_configure "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
    -DMISHAPKIT_SANITIZE="$sanitize" >/dev/null &&
    cmake --build "$dir" -j "$(build_jobs)" "$@"
}

step_asan() {
  sanitized_build target/build-asan address,undefined &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir target/build-asan --output-on-failure -j "$(build_jobs)"
}

step_tsan() {
  sanitized_build target/build-tsan thread --target threads_test &&
    TSAN_OPTIONS=halt_on_error=1 \
      ctest --test-dir target/build-tsan --output-on-failure -R '^Threads\.'
}

step_fuzz() {
  if [ "$FUZZ_SECONDS" = 0 ]; then
    echo "FUZZ_SECONDS=0: fuzzing skipped"
    return 0
  fi
  # libFuzzer comes with clang's runtime; without it there is nothing to run.
  if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address - -o /tmp/mishapkit-fuzz-probe.$$ >/dev/null 2>&1; then
    echo "clang with libFuzzer not available: fuzzing skipped"
    return 0
  fi
  rm -f /tmp/mishapkit-fuzz-probe.$$
  fuzz/run.sh "$FUZZ_SECONDS"
}

# The shim's side of an internal error, through a real derive: rustc loads
# the real shim (src/lib.rs) over the real core, whose C entry is handed the
# shim's buffer one byte short, so the core refuses it as an internal error.
# The build of a crate using the derive must then fail with the core's
# message as one compile error, and no panic.
step_shim() {
  if ! command -v cargo >/dev/null 2>&1; then
    echo "cargo not found: shim check skipped"
    return 0
  fi
  local root=$PWD
  local dir=$root/target/build-shim
  rm -rf "$dir/derive" "$dir/user"
  mkdir -p "$dir/derive" "$dir/user/src"
  {
    echo '#define mishapkit_derive_error mishapkit_core_entry'
    grep -v -e '^#' -e '^$' core-sources.txt | sed "s|.*|#include \"$root/&\"|"
    echo '#undef mishapkit_derive_error'
    echo 'extern "C" int mishapkit_derive_error(const uint8_t* in, size_t len,'
    echo '                                      uint8_t** out, size_t* out_len) {'
    echo '  return mishapkit_core_entry(in, len == 0 ? 0 : len - 1, out, out_len);'
    echo '}'
  } >"$dir/derive/core.cpp"
  cat >"$dir/derive/Cargo.toml" <<TOML
[package]
name = "shim_check"
version = "0.0.0"
edition = "2021"
build = "build.rs"

[lib]
proc-macro = true
path = "$root/src/lib.rs"

[workspace]
TOML
  cat >"$dir/derive/build.rs" <<RUST
use std::process::Command;
fn main() {
    let out = std::env::var("OUT_DIR").unwrap();
    let cxx = std::env::var("CXX").unwrap_or_else(|_| "c++".into());
    let run = |cmd: &mut Command| assert!(cmd.status().unwrap().success(), "{cmd:?}");
    run(Command::new(cxx)
        .args(["-std=c++20", "-fPIC", "-c", "-I$root", "core.cpp", "-o"])
        .arg(format!("{out}/core.o")));
    run(Command::new("ar").arg("crs").arg(format!("{out}/libcore.a")).arg(format!("{out}/core.o")));
    println!("cargo:rustc-link-search=native={out}");
    println!("cargo:rustc-link-lib=static=core");
    println!("cargo:rustc-link-lib=dylib=stdc++");
}
RUST
  cat >"$dir/user/Cargo.toml" <<TOML
[package]
name = "shim_user"
version = "0.0.0"
edition = "2021"

[dependencies]
shim_check = { path = "../derive" }

[workspace]
TOML
  cat >"$dir/user/src/main.rs" <<'RUST'
#[derive(Debug, shim_check::Error)]
#[error("never expanded")]
struct Oops;

fn main() {}
RUST
  local log=$dir/cargo.log
  if CARGO_TARGET_DIR=$dir/target cargo build --offline --quiet \
    --manifest-path "$dir/user/Cargo.toml" >"$log" 2>&1; then
    echo "a derive whose core failed still compiled"
    return 1
  fi
  if grep -q 'panicked' "$log" ||
    ! grep -q '^error: internal error in the derive: bridge: ' "$log"; then
    echo "rustc did not report the core's internal error as a compile error:"
    cat "$log"
    return 1
  fi
  grep -E '^error: internal error in the derive' "$log"
}

failed=()
for step in ${HARDENING_STEPS:-asan tsan shim fuzz}; do
  echo "==> hardening: $step"
  start=$SECONDS
  if "step_$step"; then
    echo "--> hardening $step: ok ($((SECONDS - start)) s)"
  else
    echo "--> hardening $step: FAILED ($((SECONDS - start)) s)"
    failed+=("$step")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "hardening failed: ${failed[*]}"
  exit 1
fi
