#!/usr/bin/env bash
# The main job on a fresh machine: builds the expander and shows what
# #[derive(Error)] generates for the sample error types (or for the files
# given as arguments). Options such as --model go to the expander.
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

options=()
files=()
for arg in "$@"; do
  case $arg in
    -*) options+=("$arg") ;;
    *) files+=("$arg") ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then
  files=(samples/errors.rs)
fi
for file in "${files[@]}"; do
  "$BUILD_DIR/mishapkit-expand" ${options[@]+"${options[@]}"} "$file"
done
