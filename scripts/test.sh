#!/usr/bin/env bash
# Runs every test layer: the C++ unit tests (CTest), the Rust tests of the
# workspace (end-to-end and compile-fail cases included), clippy and rustfmt.
# Exits non-zero when any layer fails; the others still run.
#
# Missing Debian packages are installed when run as root.
# To add a layer: write a function below and add it to LAYERS.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}

# Not being root is no failure of its own: what is missing is named, and the
# layers that need it fail in their turn.
layer_packages() {
  ensure_packages cmake ninja-build g++ libgtest-dev pkg-config || [ "$(id -u)" -ne 0 ]
}

layer_cxx() {
  cmake_configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug &&
    cmake --build "$BUILD_DIR" -j "$(build_jobs)" &&
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(build_jobs)"
}

layer_cargo_test() {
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

layer_hardening() { bash scripts/hardening.sh; }

LAYERS=(packages cxx cargo_test clippy fmt hardening)

if ! command -v cargo >/dev/null 2>&1; then
  echo "cargo not found: install a Rust toolchain (rustup) first" >&2
  exit 1
fi

failed=()
for layer in "${LAYERS[@]}"; do
  echo "==> $layer"
  start=$SECONDS
  if "layer_$layer"; then
    echo "--> $layer: ok ($((SECONDS - start)) s)"
  else
    echo "--> $layer: FAILED ($((SECONDS - start)) s)"
    failed+=("$layer")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed layers: ${failed[*]}"
  exit 1
fi
echo "all layers passed"
