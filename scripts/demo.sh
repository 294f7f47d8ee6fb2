#!/usr/bin/env bash
# The main job on a fresh machine: builds the expander and shows what
# #[derive(Error)] generates for the sample error types (or for the files
# given as arguments). Options such as --model go to the expander.
#
# Needs cmake, a C++20 compiler and ninja (make does too); GoogleTest is not
# needed. The build is quiet: its log is shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

need_commands cmake=cmake 'c++|g++|clang++=g++'
# Without ninja the build falls back to make, so a missing one is named only.
need_commands ninja=ninja-build || true

BUILD_DIR=${BUILD_DIR:-target/cmake}
if [ -x "$BUILD_DIR/mishapkit-expand" ]; then
  echo "updating the expander ($BUILD_DIR/mishapkit-expand)" >&2
else
  echo "building the expander, $BUILD_DIR/mishapkit-expand: the C++ core and the tool" >&2
  echo "  with cmake (a first build takes a while; quiet unless it fails)" >&2
fi
# Outside the build folder while building: configuring may start the folder
# afresh.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake_configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$BUILD_DIR" -j "$(build_jobs)" --target mishapkit-expand; } >"$log" 2>&1; then
  mkdir -p "$BUILD_DIR"
  cp "$log" "$BUILD_DIR/demo-build.log"
  show_failure "$BUILD_DIR/demo-build.log" >&2
  echo "building the expander failed (whole log: $BUILD_DIR/demo-build.log)" >&2
  exit 1
fi

options=()
files=()
while [ $# -gt 0 ]; do
  case $1 in
    # The expander's options that take a value: the value is no file.
    --cfg)
      options+=("$1" "${2-}")
      [ $# -gt 1 ] && shift
      ;;
    -*) options+=("$1") ;;
    *) files+=("$1") ;;
  esac
  shift
done
if [ ${#files[@]} -eq 0 ]; then
  files=(samples/errors.rs)
fi
for file in "${files[@]}"; do
  "$BUILD_DIR/mishapkit-expand" ${options[@]+"${options[@]}"} "$file"
done
