#!/usr/bin/env bash
# The core needs nothing from a host but a C++20 compiler and the C library.
# Checked here, for every unit of core-sources.txt:
#   - it compiles with g++ and with clang++ given -nostdinc -nostdinc++ (no
#     header from outside the project) and -fno-exceptions -fno-rtti;
#   - it compiles with clang-cl for x86_64-pc-windows-msvc in MSVC mode with
#     /X (no standard include path), once as clang-cl and once taking the
#     branches written for cl.exe (BASE_AS_CL_EXE), with /Zl (no default
#     C runtime named in the objects), /EHs-c- and /GR-;
#   - the objects of each compile, at -O0 -g1 as build.rs builds them and
#     at -O2, reference nothing but the C library functions base/c_library.h
#     names and what the platform's compiler and loader provide for
#     thread-local storage and stack probes (ELF: __tls_get_addr and the
#     GOT; COFF: _tls_index, __chkstk), and the calloc and bcmp clang's
#     optimiser makes of malloc, memset and memcmp. So no C++ runtime: no exceptions,
#     RTTI, guards, destructors registered at exit, operator new or delete.
#
#   scripts/freestanding.sh            # all checks
#   OUT=DIR scripts/freestanding.sh    # keep the objects in DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

mapfile -t units < <(grep -v -e '^#' -e '^$' core-sources.txt)
out=${OUT:-$(mktemp -d)}
mkdir -p "$out"
[ -n "${OUT:-}" ] || trap 'rm -rf "$out"' EXIT

allowed_c=(malloc realloc free memcpy memmove memset memcmp memchr strlen
  # What clang's optimiser makes of malloc then memset, which is C too.
  calloc)
# clang also turns a memcmp tested against 0 into bcmp where the target's C
# library has it (every ELF one).
allowed_elf=(__tls_get_addr _GLOBAL_OFFSET_TABLE_ bcmp)
allowed_coff=(_tls_index __chkstk)

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The symbols the objects in $1 reference and none of them defines, less
# the allowed ones ($2...).
unexpected_symbols() {
  local dir=$1 nm=$2
  shift 2
  local allowed
  allowed=$(printf '%s\n' "$@")
  comm -23 \
    <("$nm" -u "$dir"/*.o* 2>/dev/null | awk 'NF == 2 && $1 == "U" {print $2}' | sort -u) \
    <("$nm" --defined-only "$dir"/*.o* 2>/dev/null | awk 'NF == 3 {print $3}' | sort -u) |
    grep -vxF "$allowed" || true
}

# $1: a label; the rest: the compiler and its flags. Compiles every unit
# into $out/$label/.
compile_all() {
  local label=$1
  shift
  local dir=$out/$label
  mkdir -p "$dir"
  local ok=1 unit obj
  for unit in "${units[@]}"; do
    obj=$dir/$(echo "$unit" | tr / _).o
    if ! "$@" "$unit" -o "$obj" >"$dir/log" 2>&1; then
      fail "$label: $unit does not compile:"
      sed 's/^/    /' "$dir/log" | head -20
      ok=0
    fi
  done
  [ "$ok" = 1 ]
}

gnu_flags=(-std=c++20 -nostdinc -nostdinc++ -fno-exceptions -fno-rtti -fPIC -Wall -Wextra
  -Werror -I. -c)
for cxx in g++ clang++-14; do
  command -v "$cxx" >/dev/null || {
    fail "$cxx is not installed"
    continue
  }
  for level in "-O0 -g1" "-O2"; do
    # shellcheck disable=SC2206
    opt=($level)
    label="${cxx}${opt[0]}"
    if compile_all "$label" "$cxx" "${gnu_flags[@]}" "${opt[@]}"; then
      bad=$(unexpected_symbols "$out/$label" nm "${allowed_c[@]}" "${allowed_elf[@]}")
      if [ -n "$bad" ]; then
        fail "$label: the objects reference more than the C library:"
        echo "$bad" | sed 's/^/    /'
      else
        echo "ok: $label: $((${#units[@]})) units, only the C library referenced"
      fi
    fi
  done
done

# clang-cl reads /-options; sources go after `--` so that a path is never
# taken for one.
clang_cl_flags=(--target=x86_64-pc-windows-msvc /X /std:c++20 /Zl /EHs-c- /GR- /GS- /W4 /WX
  -I. /c)
if command -v clang-cl-14 >/dev/null && command -v llvm-nm-14 >/dev/null; then
  for branches in clang cl.exe; do
    extra=()
    [ "$branches" = cl.exe ] && extra=(/DBASE_AS_CL_EXE)
    for level in /Od /O2; do
      label="clang-cl-$branches$level"
      dir=$out/$label
      mkdir -p "$dir"
      ok=1
      for unit in "${units[@]}"; do
        obj=$dir/$(echo "$unit" | tr / _).obj
        if ! clang-cl-14 "${clang_cl_flags[@]}" "${extra[@]}" "$level" "-Fo$obj" -- "$unit" \
          >"$dir/log" 2>&1; then
          fail "$label: $unit does not compile:"
          sed 's/^/    /' "$dir/log" | head -20
          ok=0
        fi
      done
      [ "$ok" = 1 ] || continue
      bad=$(unexpected_symbols "$dir" llvm-nm-14 "${allowed_c[@]}" "${allowed_coff[@]}")
      if [ -n "$bad" ]; then
        fail "$label: the objects reference more than the C library:"
        echo "$bad" | sed 's/^/    /'
      else
        echo "ok: $label: ${#units[@]} units, only the C library referenced"
      fi
    done
  done
else
  fail "clang-cl-14 or llvm-nm-14 is not installed (packages clang-tools-14, llvm-14)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the core needs only a C++20 compiler and the C library"
