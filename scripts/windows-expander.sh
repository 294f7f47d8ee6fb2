#!/usr/bin/env bash
# The expander on Windows: builds mishapkit-expand with MinGW-w64 g++
# (x86_64-w64-mingw32-g++-posix, statically linked) and checks that, run
# under wine, it prints byte for byte what the Linux build prints (standard
# output, standard error and exit status) for every sample file: samples/,
# the end-to-end and compile-fail sources of mishapkit/tests and the
# expander's fixtures in tests/fixtures, each plain, with --model and with
# two --cfg sets. --fmt is checked the same way against a stand-in rustfmt
# built for both systems (formatting, failing, printing nothing, hanging,
# hanging after starting a process of its own) and with none on PATH, so
# that the Windows process runner is exercised for real.
#
#   scripts/windows-expander.sh      as the test command runs it (its `windows` layer)
#
# Work files go to target/windows-expander/ (the wine prefix included). As
# root, installs MinGW-w64 and wine when they are missing; otherwise says what
# is missing and skips.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-target/cmake}
work=$PWD/target/windows-expander
mingw=x86_64-w64-mingw32-g++-posix

if ! ensure_packages g++-mingw-w64-x86-64-posix wine64 wine cmake ninja-build g++; then
  echo "windows expander check skipped"
  exit 0
fi

mkdir -p "$work/obj" "$work/out"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
# Wine's own notes on a first start (creating the prefix) are not the
# program's output; the first run makes the prefix, quietly.
[ -d "$WINEPREFIX" ] || wine cmd /c exit >/dev/null 2>&1
# One wine server for all the runs, this prefix's own: a server that quits
# between two runs (it does a few seconds after its last client) can drop
# the next one as it starts ("wine client error ... Connection reset").
wineserver -p
trap 'wineserver -k 2>/dev/null' EXIT

# The Linux expander, built as the other layers build it.
log=$work/build.log
if ! { cmake_configure "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$BUILD_DIR" -j "$(build_jobs)" --target mishapkit-expand; } >"$log" 2>&1; then
  show_failure "$log"
  echo "building the Linux expander failed"
  exit 1
fi
linux_expander=$BUILD_DIR/mishapkit-expand

# The Windows one: the core's sources, the tools' shared pieces (a
# tools/NAME.cpp with a header beside it) and the program, one object each.
sources=()
while IFS= read -r line; do
  case $line in '#'* | '') ;; *) sources+=("$line") ;; esac
done <core-sources.txt
for src in tools/*.cpp test_support/*.cpp; do
  [ -f "$src" ] || continue
  case $src in
    tools/*) [ -f "${src%.cpp}.h" ] && sources+=("$src") ;;
    # Test support the tools use, not the test framework's own parts.
    *) grep -q 'gtest' "$src" || sources+=("$src") ;;
  esac
done
sources+=(tools/mishapkit-expand.cpp)
rm -f "$work"/obj/*.o
# shellcheck disable=SC2016 # the inner shell expands its own arguments
if ! printf '%s\n' "${sources[@]}" |
  xargs -P "$(build_jobs)" -I{} sh -c 'o="$1/obj/$(echo "$2" | tr / _).o"; exec "$3" -std=c++20 -O1 -I. -Wall -Wextra -c "$2" -o "$o"' \
    sh "$work" {} "$mingw" >"$log" 2>&1 ||
  ! "$mingw" -static -o "$work/mishapkit-expand.exe" "$work"/obj/*.o >>"$log" 2>&1; then
  show_failure "$log"
  echo "building the expander with $mingw failed"
  exit 1
fi
windows_expander=$work/mishapkit-expand.exe
echo "built $windows_expander from ${#sources[@]} sources with $mingw"

# A stand-in rustfmt for both systems; MISHAPKIT_STAND_IN says what it does:
# format (prints a line of its own, then its input), fail, empty (exits 0,
# prints nothing), hang, or hang-child: hangs after starting a copy of
# itself that writes the file MISHAPKIT_STAND_IN_MARKER after 15 s, unless
# it was stopped with its parent.
cat >"$work/stand_in.cpp" <<'EOF'
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

// The same program again, as MISHAPKIT_STAND_IN=linger.
static bool start_lingering_copy() {
#ifdef _WIN32
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return false;
  SetEnvironmentVariableA("MISHAPKIT_STAND_IN", "linger");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  char line[] = "rustfmt";
  if (!CreateProcessA(self, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
#else
  setenv("MISHAPKIT_STAND_IN", "linger", 1);
  char name[] = "rustfmt";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0;
#endif
}

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const char* mode = std::getenv("MISHAPKIT_STAND_IN");
  const std::string what = mode != nullptr ? mode : "format";
  if (what == "linger") {
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const char* marker = std::getenv("MISHAPKIT_STAND_IN_MARKER");
    if (marker != nullptr) {
      if (std::FILE* f = std::fopen(marker, "w")) std::fclose(f);
    }
    return 0;
  }
  std::string input;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input.append(buffer, n);
  if (what == "hang-child" && !start_lingering_copy()) return 2;
  if (what == "hang" || what == "hang-child") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  if (what == "fail") {
    std::fputs("stand-in fails, arguments:", stderr);
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, " %s", argv[i]);
    std::fputs("\n", stderr);
    return 1;
  }
  if (what == "empty") return 0;
  std::fputs("// formatted by the stand-in\n", stdout);
  std::fwrite(input.data(), 1, input.size(), stdout);
  return 0;
}
EOF
mkdir -p "$work/stand-in-linux" "$work/stand-in-windows" "$work/no-rustfmt"
if ! g++ -std=c++20 -O1 -o "$work/stand-in-linux/rustfmt" "$work/stand_in.cpp" >"$log" 2>&1 ||
  ! "$mingw" -std=c++20 -O1 -static -o "$work/stand-in-windows/rustfmt.exe" "$work/stand_in.cpp" >>"$log" 2>&1; then
  show_failure "$log"
  echo "building the stand-in rustfmt failed"
  exit 1
fi
windows_stand_in_dir=$(winepath -w "$work/stand-in-windows" 2>/dev/null)

files=()
for file in samples/*.rs mishapkit/tests/*.rs mishapkit/tests/ui*/*.rs tests/fixtures/*.rs; do
  [ -f "$file" ] && files+=("$file")
done
if [ ${#files[@]} -eq 0 ]; then
  echo "no sample files"
  exit 1
fi

# compare NAME ENV -- OPTION...: runs both expanders with the options and
# compares what they print and how they exit. ENV is `-` or one NAME=VALUE
# for both (the stand-in's mode); rustfmt is looked for in the stand-in's
# folder when the mode is set, and in an empty one otherwise.
checks=0
mismatches=0
compare() {
  local name=$1 mode=$2
  shift 3
  local a=$work/out/$name.linux b=$work/out/$name.windows linux_path windows_path=
  if [ "$mode" = - ]; then
    linux_path=$work/no-rustfmt
  else
    linux_path=$work/stand-in-linux
    windows_path=$windows_stand_in_dir
  fi
  # The marker, relative to the repository, names a file on both systems.
  env PATH="$linux_path" MISHAPKIT_STAND_IN="${mode#-}" \
    MISHAPKIT_STAND_IN_MARKER="target/windows-expander/out/$name.linux.survived" \
    "$PWD/$linux_expander" "$@" >"$a.out" 2>"$a.err"
  echo "$?" >"$a.status"
  local attempt
  for attempt in 1 2; do
    env WINEPATH="$windows_path" MISHAPKIT_STAND_IN="${mode#-}" \
      MISHAPKIT_STAND_IN_MARKER="target/windows-expander/out/$name.windows.survived" \
      wine "$windows_expander" "$@" >"$b.out" 2>"$b.err"
    echo "$?" >"$b.status"
    # Wine's own failure to reach its server is no answer of the program's:
    # the run is tried once more with a server started again, and said so.
    grep -q '^wine client error' "$b.err" || break
    echo "wine lost its server on: $* (mode $mode); run again (attempt $attempt)"
    wineserver -p
  done
  checks=$((checks + 1))
  local stream
  for stream in out err status; do
    if ! cmp -s "$a.$stream" "$b.$stream"; then
      mismatches=$((mismatches + 1))
      echo "differs: $* ($stream; mode $mode): $a.$stream against $b.$stream"
      diff "$a.$stream" "$b.$stream" | head -n 10
      return
    fi
  done
}

for file in "${files[@]}"; do
  base=$(echo "$file" | tr / _)
  compare "$base.plain" - -- "$file"
  compare "$base.model" - -- --model "$file"
  compare "$base.cfg-unix" - -- --cfg unix "$file"
  compare "$base.cfg-x" - -- --cfg windows --cfg 'feature="x"' "$file"
done
# --fmt, through each system's process runner. Formatting must be used, a
# missing, failing, silent or hanging rustfmt said once (the hanging one
# after the 10 s limit, once for the whole file), and what a hanging one
# started stopped with it.
fmt_file=samples/errors.rs
rm -f "$work"/out/*.survived
compare fmt.missing - -- --fmt "$fmt_file"
hang_started=$SECONDS
for mode in hang-child format fail empty hang; do
  compare "fmt.$mode" "$mode" -- --fmt "$fmt_file"
done
# The lingering copies, had they outlived the stand-ins, would have written
# their markers 15 s after they started.
wait_for=$((hang_started + 17 - SECONDS))
[ "$wait_for" -le 0 ] || sleep "$wait_for"
for survived in "$work"/out/*.survived; do
  [ -e "$survived" ] || continue
  echo "a hanging stand-in's child outlived it: $survived"
  mismatches=$((mismatches + 1))
done
if ! grep -q '^// formatted by the stand-in$' "$work/out/fmt.format.windows.out"; then
  echo "the Windows expander did not use the stand-in rustfmt's output"
  mismatches=$((mismatches + 1))
fi
if ! grep -q 'did not finish within 10 s' "$work/out/fmt.hang.windows.err"; then
  echo "the Windows expander did not stop the hanging stand-in rustfmt"
  mismatches=$((mismatches + 1))
fi

echo "$checks runs of ${#files[@]} sample files and --fmt cases: $mismatches differ between Linux and wine"
[ "$mismatches" -eq 0 ]
