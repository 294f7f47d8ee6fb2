#!/usr/bin/env bash
# Runs the test layers. Prints one line per layer (status and time), the test
# runners' own summary lines labelled with the layer and the binary, and a
# closing count of layers and of tests passed, failed and ignored; each
# layer's whole output goes to a log file, and a layer that fails has the
# relevant part of its log printed too. Exits non-zero when any
# layer fails; the others still run. `scripts/test.sh --help` for the usage.
#
# Missing Debian packages are installed when run as root.
# To add a layer: write a function layer_NAME below, add NAME to LAYERS and
# a line to describe_layers (and NAME to SLOW_LAYERS when --quick leaves it
# out).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-target/cmake}
LOG_DIR=${TEST_LOG_DIR:-target/test-logs}
# A test run must not pass with the C++ unit tests left out of the build.
export MISHAPKIT_REQUIRE_GTEST=ON
# JOBS bounds the C++ builds (scripts/setup.sh); cargo follows it too.
if [ -n "${JOBS:-}" ] && [ -z "${CARGO_BUILD_JOBS:-}" ]; then
  export CARGO_BUILD_JOBS=$JOBS
fi

LAYERS=(packages cxx freestanding cargo_test build_script clippy fmt package hardening platforms windows windows_tests)
# Left out by --quick: they take minutes and install toolchains.
SLOW_LAYERS=(hardening platforms windows windows_tests)

describe_layers() {
  cat <<'EOF'
  packages    the Debian packages the layers need (as root: installs them)
  cxx         C++ unit tests and the expander's checks (CMake, CTest)
  freestanding scripts/freestanding.sh: every core unit compiles with no header
              from outside the project (g++, clang++, clang-cl for MSVC, also
              taking cl.exe's branches) and references only the C library
              (installs clang-tools-14, llvm-14)
  cargo_test  cargo test --workspace: end-to-end, compile-fail and doc tests
  build_script  scripts/build-script-tests.sh: the build script's unit tests
              (rustc --test over build.rs and build/) and clippy over them
  clippy      cargo clippy, pedantic, warnings as errors
  fmt         cargo fmt --check
  package     scripts/package-check.sh: cargo package --workspace, verified,
              then a user crate built offline from the unpacked packages
  hardening   scripts/hardening.sh: sanitizers (ASan+UBSan, TSan), the shim's
              internal-error check, fuzzing (installs clang)
  platforms   scripts/platforms.sh (installs cross toolchains)
  windows     scripts/windows-expander.sh: the expander built with MinGW-w64
              prints under wine what it prints on Linux (installs wine)
  windows_tests scripts/windows-tests.sh: the C++ unit tests built with
              MinGW-w64 (GoogleTest from Debian's sources) run under wine
EOF
}

usage() {
  cat <<EOF
usage: scripts/test.sh [--quick] [LAYER...]

Runs the test layers named (default: all of them, in the order below) and
prints one line per layer; whole logs go to $LOG_DIR/LAYER.log.

  --quick     leave out the slow layers: ${SLOW_LAYERS[*]}
  --list      print the layer names and exit
  -h, --help  print this help and exit

Layers:
$(describe_layers)

Environment: BUILD_DIR (C++ build folder, default target/cmake), JOBS (parallel
build jobs; default: one per processor), TEST_LOG_DIR (default
target/test-logs), and those of scripts/hardening.sh (FUZZ_SECONDS,
HARDENING_STEPS).
EOF
}

# Not being root is no failure of its own: what is missing is named, and the
# layers that need it fail in their turn.
layer_packages() {
  ensure_packages cmake ninja-build g++ libgtest-dev || [ "$(id -u)" -ne 0 ]
}

layer_cxx() {
  cmake_configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build "$BUILD_DIR" -j "$(build_jobs)" &&
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(build_jobs)"
}

layer_freestanding() {
  ensure_packages clang-14 clang-tools-14 llvm-14 || [ "$(id -u)" -ne 0 ]
  bash scripts/freestanding.sh
}

layer_cargo_test() {
  if ! command -v cargo >/dev/null 2>&1; then
    echo "cargo not found: install a Rust toolchain (rustup) first"
    return 1
  fi
  cargo test --workspace
}

layer_clippy() {
  if ! cargo clippy --version >/dev/null 2>&1; then
    echo "clippy not installed: skipped"
    return 0
  fi
  # Pedantic too: the end-to-end tests hold code the derive generated, which
  # users compile under the same lints.
  cargo clippy --workspace --all-targets -- -D clippy::all -D clippy::pedantic -D warnings
}

layer_fmt() {
  if ! cargo fmt --version >/dev/null 2>&1; then
    echo "rustfmt not installed: skipped"
    return 0
  fi
  cargo fmt --all --check
}

layer_build_script() { bash scripts/build-script-tests.sh; }

layer_package() { bash scripts/package-check.sh; }

layer_hardening() { bash scripts/hardening.sh; }

layer_platforms() { bash scripts/platforms.sh; }

layer_windows() { bash scripts/windows-expander.sh; }

layer_windows_tests() { bash scripts/windows-tests.sh; }

# in_list WORD LIST...: whether WORD is one of LIST.
in_list() {
  local want=$1 name
  shift
  for name; do
    [ "$name" = "$want" ] && return 0
  done
  return 1
}

quick=0
picked=()
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --list)
      printf '%s\n' "${LAYERS[@]}"
      exit 0
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    -*)
      echo "unknown option: $arg" >&2
      usage >&2
      exit 2
      ;;
    *)
      name=${arg//-/_}
      if ! in_list "$name" "${LAYERS[@]}"; then
        echo "unknown layer: $arg (layers: ${LAYERS[*]})" >&2
        exit 2
      fi
      picked+=("$name")
      ;;
  esac
done
[ ${#picked[@]} -ne 0 ] || picked=("${LAYERS[@]}")

mkdir -p "$LOG_DIR"
echo "whole logs: $LOG_DIR/LAYER.log"

# The lines a test runner closes with (cargo test's per binary, CTest's),
# which say how many tests ran, each labelled with the layer and what ran:
# cargo names each binary on the line before its tests ("Running
# unittests src/lib.rs (target/debug/deps/NAME-HASH)", "Running tests/x.rs
# (...)", "Doc-tests NAME"), and a script's "==> SCRIPT: STEP" line names the
# step that ran CTest; scripts/windows-expander.sh closes with a count of
# its own. Binaries without tests say nothing. The counts of each line
# printed are appended to COUNTS ("passed TAB failed TAB ignored"), for the
# closing line.
runner_summaries() { # LAYER LOG COUNTS
  strip_escapes <"$2" | awk -v layer="$1" -v counts="$3" '
    function emit(what, line, p, f, i) {
      print "  " layer (what == "" ? "" : " " what) ": " line
      printf "%d\t%d\t%d\n", p, f, i >> counts
    }
    /^==> [^ ]+: [^ ]+/ { step = $3; next }
    /^ +Running (unittests )?[^ `]+ \(/ {
      bin = $0
      sub(/^ +Running (unittests )?/, "", bin)
      src = bin
      sub(/ .*/, "", src)
      name = bin
      sub(/.*\(/, "", name); sub(/\).*/, "", name); sub(/.*\//, "", name); sub(/-[0-9a-f]+$/, "", name)
      binary = name " (" ($0 ~ /Running unittests / ? "unittests " : "") src ")"
      next
    }
    /^ +Doc-tests / { binary = "doc-tests " $2; next }
    /^test result: / {
      if ($0 ~ /^test result: ok\. 0 passed; 0 failed; 0 ignored;/) next
      match($0, /[0-9]+ passed/); p = substr($0, RSTART, RLENGTH) + 0
      match($0, /[0-9]+ failed/); f = substr($0, RSTART, RLENGTH) + 0
      match($0, /[0-9]+ ignored/); i = substr($0, RSTART, RLENGTH) + 0
      line = $0
      gsub(/; 0 (measured|filtered out)/, "", line)
      emit(binary, line, p, f, i)
      next
    }
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      f = $4 + 0; total = $NF + 0
      emit((step == "" ? "" : step " ") "ctest", $0, total - f, f, 0)
      next
    }
    # scripts/windows-expander.sh: each run compared is a test.
    /^[0-9]+ runs of .*: [0-9]+ differ/ {
      total = $1 + 0; f = $(NF - 4) + 0
      emit("windows-expander.sh", $0, total - f, f, 0)
    }
  '
}

# What a layer left out or installed, worth a line under its status.
layer_notes() {
  grep -E '^[[:alnum:]].*skipped$|^missing Debian packages|^installing: ' "$1" | sed 's/^/  /'
}

passed=0
failed=()
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
for layer in "${picked[@]}"; do
  if [ "$quick" = 1 ] && in_list "$layer" "${SLOW_LAYERS[@]}"; then
    printf '%-13s skipped (--quick)\n' "$layer"
    continue
  fi
  log=$LOG_DIR/$layer.log
  printf '%-13s ' "$layer"
  start=$SECONDS
  ok=0
  ("layer_$layer") >"$log" 2>&1 </dev/null && ok=1
  if [ "$ok" = 1 ]; then
    printf 'ok       %4d s\n' $((SECONDS - start))
    passed=$((passed + 1))
  else
    printf 'FAILED   %4d s\n' $((SECONDS - start))
    failed+=("$layer")
  fi
  layer_notes "$log"
  runner_summaries "$layer" "$log" "$counts"
  if [ "$ok" = 0 ]; then
    echo "---- $layer failed; from $log:"
    show_failure "$log"
    echo "---- end of $layer"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed layers: ${failed[*]}"
fi
# The tests are runs: a test run by two layers (CTest's, plain and under
# the sanitizers) counts twice.
read -r tests_passed tests_failed tests_ignored < <(awk -F'\t' '
  { p += $1; f += $2; i += $3 } END { printf "%d %d %d\n", p, f, i }' "$counts")
printf '%d layers passed, %d failed; %d tests passed, %d failed, %d ignored\n' \
  "$passed" "${#failed[@]}" "$tests_passed" "$tests_failed" "$tests_ignored"
[ ${#failed[@]} -eq 0 ]
