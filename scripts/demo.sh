#!/usr/bin/env bash
# The main job on a fresh machine: builds the expander and shows what
# #[derive(Error)] generates for the sample error types (or for the files
# given as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

ensure_packages cmake ninja-build g++ libgtest-dev pkg-config
BUILD_DIR=${BUILD_DIR:-build}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake_configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$BUILD_DIR" -j "$(build_jobs)" --target mishapkit-expand; } >"$log" 2>&1; then
  cat "$log"
  echo "building the expander failed" >&2
  exit 1
fi

if [ $# -eq 0 ]; then
  set -- samples/errors.rs
fi
for file in "$@"; do
  "$BUILD_DIR/mishapkit-expand" "$file"
done
