#!/usr/bin/env bash
# The C++ unit tests as Windows programs: GoogleTest (from Debian's sources
# in /usr/src/googletest) and the whole CMake project are built with
# MinGW-w64 g++ for x86_64-w64-mingw32, statically linked, and every
# GoogleTest case runs under wine. So the core's behaviour is checked on a
# Windows ABI and C runtime (where `long` is 4 bytes), not only compiled for
# one. The expander's script checks are left to scripts/windows-expander.sh
# (they drive the Linux expander), and the layering checks, which only
# compile, to the cxx layer.
#
#   scripts/windows-tests.sh      as the test command runs it (its `windows_tests` layer)
#
# Work files go to target/windows-tests/ (GoogleTest's build and the wine
# prefix are kept between runs). As root, installs MinGW-w64, wine and
# GoogleTest's sources when they are missing; otherwise says what is missing
# and skips.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/setup.sh

work=$PWD/target/windows-tests
if ! ensure_packages g++-mingw-w64-x86-64-posix wine64 wine googletest cmake ninja-build; then
  echo "windows tests skipped"
  exit 0
fi

mkdir -p "$work"
toolchain=$work/toolchain.cmake
cat >"$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One .exe with no DLL of MinGW's to find under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
EOF
roots="/usr/x86_64-w64-mingw32;$work/gtest"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
# Wine's own notes on a first start (creating the prefix) are not the
# tests' output; the first run makes the prefix, quietly.
[ -d "$WINEPREFIX" ] || wine cmd /c exit >/dev/null 2>&1
# One wine server for all the runs (see scripts/windows-expander.sh).
wineserver -p
trap 'wineserver -k 2>/dev/null' EXIT
# A first program of its own for the fresh server: the first one can hang
# at its exit while the server settles, and the build lists each test
# program's tests by running it, several at once.
timeout 120 wine cmd /c exit >/dev/null 2>&1

log=$work/build.log
: >"$log"
if [ ! -f "$work/gtest/lib/libgtest.a" ]; then
  echo "building GoogleTest for MinGW-w64 from /usr/src/googletest"
  if ! { cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_FIND_ROOT_PATH="$roots" -DCMAKE_INSTALL_PREFIX="$work/gtest" &&
    cmake --build "$work/gtest-build" -j "$(build_jobs)" &&
    cmake --install "$work/gtest-build"; } >>"$log" 2>&1; then
    show_failure "$log"
    echo "building GoogleTest for MinGW-w64 failed"
    exit 1
  fi
fi

if ! { cmake -S . -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_FIND_ROOT_PATH="$roots" \
  -DGTest_DIR="$work/gtest/lib/cmake/GTest" -DMISHAPKIT_REQUIRE_GTEST=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine &&
  cmake --build "$work/build" -j "$(build_jobs)"; } >>"$log" 2>&1; then
  show_failure "$log"
  echo "building the C++ tests with MinGW-w64 failed"
  exit 1
fi
echo "built the C++ tests with x86_64-w64-mingw32-g++-posix"

ctest --test-dir "$work/build" --output-on-failure -j "$(build_jobs)" --timeout 300 \
  -E '^(expander|layering)\.'
