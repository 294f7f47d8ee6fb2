#!/usr/bin/env bash
# The build on the hosts Rust users build on, as far as this Linux machine can
# run them:
#   msvc        build.rs's MSVC path, run as cargo runs it, with clang-cl for
#               x86_64-pc-windows-msvc over MinGW-w64's headers: every core
#               source to a COFF object, archived by llvm-lib
#   discovery   cl.exe found through VCToolsInstallDir, VCINSTALLDIR and
#               vswhere in a stand-in Visual Studio tree
#   mingw       build.rs's windows-gnu path with MinGW-w64 g++, every source
#   portable    the core without the compiler builtins it uses when present
#   hosts       what each host links (C++ runtime, archive name and kind, -fPIC),
#               and GNU ld linking the archive without an index
#   jobserver   compilers started only for the tokens cargo's jobserver grants
#   clang       clang++ by default, and when it is passed over
#   libcxx      the end-to-end tests with clang++ and libc++ (as on macOS)
#   cross       a cross build takes the host's compiler, not the target's
#   failures    what a failed build prints, through cargo
# Exits non-zero when a check fails; the others still run. Missing Debian
# packages are installed when run as root.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/setup.sh

root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/mishapkit-platforms.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Cargo builds of their own, so the usual target folder is left as it is.
targets=${PLATFORMS_TARGET_DIR:-$root/target/platforms}
host=$(rustc -vV | sed -n 's/^host: //p')

mingw_cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
# -fgnuc-version: MinGW's headers parse only for a GNU compiler.
clang_cl_flags="/clang:-fgnuc-version=4.2.1 -Wno-#warnings -imsvc$mingw_cxx \
-imsvc$mingw_cxx/x86_64-w64-mingw32 -imsvc/usr/x86_64-w64-mingw32/include"
source_count=$(grep -cv '^\s*\(#\|$\)' core-sources.txt)

# grep -q in a pipeline under pipefail: it stops reading, and the writer's
# SIGPIPE fails the pipeline.
contains() {
  grep "$@" >/dev/null
}

problem() {
  echo "  FAIL: $*"
  return 1
}

# Runs build.rs as cargo would, without cargo: TRIPLE OUT_DIR [VAR=VALUE...].
# Its stdout goes to OUT_DIR.stdout, its stderr to OUT_DIR.stderr.
run_build_script() {
  local triple=$1 out=$2
  shift 2
  rm -rf "$out" && mkdir -p "$out"
  env -u CARGO_MAKEFLAGS -u CXX -u CXXFLAGS -u AR -u CXXSTDLIB -u HOST_CXX -u HOST_CXXFLAGS \
    CARGO_MANIFEST_DIR="$root" OUT_DIR="$out" TARGET="$triple" HOST="$triple" \
    OPT_LEVEL=0 DEBUG=true NUM_JOBS=4 MISHAPKIT_BUILD_TIMING=1 "$@" \
    "$work/build-script" >"$out.stdout" 2>"$out.stderr"
}

# A C++ compiler stand-in: answers --version as g++ 12, records its arguments
# in calls.log beside it and makes an empty object.
fake_gnu_compiler() {
  cat >"$1" <<'EOF'
#!/usr/bin/env bash
case " $* " in *" --version "*) echo "g++ (fake) 12.2.0"; exit 0 ;; esac
echo "$*" >>"$(dirname "$0")/calls.log"
while [ $# -gt 0 ]; do [ "$1" = -o ] && : >"$2"; shift; done
EOF
  chmod +x "$1"
}

check_packages() {
  ensure_packages g++ clang-14 clang-tools-14 llvm-14 libc++-dev libc++abi-dev \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 &&
    rustc --edition 2021 --cfg mishapkit_visual_studio -o "$work/build-script" build.rs
}

check_msvc() {
  local out=$work/msvc lib
  # Every source in a unit of its own, so that none relies on another's includes.
  run_build_script x86_64-pc-windows-msvc "$out" MISHAPKIT_UNITY=0 \
    CXX=clang-cl-14 AR=llvm-lib-14 CXXFLAGS="$clang_cl_flags" ||
    { head -50 "$out.stderr"; problem "build.rs failed for x86_64-pc-windows-msvc"; return; }
  lib=$out/mishapkit_core.lib
  [ -f "$lib" ] || { problem "no $lib"; return; }
  # --target comes from build.rs: without it clang-cl would make ELF objects.
  grep -q -- "--target=x86_64-pc-windows-msvc /nologo /std:c++20 /EHsc /MD /utf-8 /Od /Z7" "$out.stdout" ||
    problem "MSVC flags missing: $(grep warning= "$out.stdout")" || return
  local members coff
  members=$(llvm-ar-14 t "$lib" | grep -c '\.obj$')
  coff=$(llvm-readobj-14 --file-headers "$lib" | grep -c 'Format: COFF-x86-64')
  [ "$members" -eq "$source_count" ] && [ "$coff" -eq "$source_count" ] ||
    problem "$lib: $members .obj members, $coff COFF x86-64 objects, $source_count sources" || return
  llvm-nm-14 --defined-only "$lib" | contains ' T mishapkit_derive_error$' ||
    problem "$lib does not define mishapkit_derive_error" || return
  # The MSVC C++ ABI: exceptions through the CRT's frame handler, not GCC's.
  llvm-nm-14 "$lib" | contains ' U __CxxFrameHandler[34]$' && ! llvm-nm-14 "$lib" | contains __gxx_personality ||
    problem "$lib does not use MSVC exception handling" || return
  grep -q 'rustc-link-lib=static=mishapkit_core$' "$out.stdout" && ! grep -q 'rustc-link-lib=dylib' "$out.stdout" ||
    problem "wrong libraries linked: $(grep rustc-link-lib "$out.stdout")" || return
  # A release build, in unity batches as cargo builds it by default.
  run_build_script x86_64-pc-windows-msvc "$out" OPT_LEVEL=3 DEBUG=false \
    CXX=clang-cl-14 AR=llvm-lib-14 CXXFLAGS="$clang_cl_flags" ||
    { head -50 "$out.stderr"; problem "release build failed"; return; }
  grep -q '/MD /utf-8 /O2 /I' "$out.stdout" && ! grep -q '/Z7' "$out.stdout" ||
    problem "release flags: $(grep warning= "$out.stdout")" || return
  llvm-nm-14 --defined-only "$out/mishapkit_core.lib" | contains ' T mishapkit_derive_error$' ||
    problem "release archive does not define mishapkit_derive_error" || return
  echo "  $source_count sources to COFF objects, archived by llvm-lib, debug and release"
}

# A Visual Studio tree with stand-ins for cl.exe, lib.exe and vswhere.exe
# (the version of Windows SDK without C runtime headers must be passed over,
# and 10.0.9.0 sorts before 10.0.22621.0 only as numbers).
make_visual_studio() {
  local vs=$work/vs pf=$work/pf
  local tools=$vs/VC/Tools/MSVC/14.40.33807
  local bin=$tools/bin/HostX64/x64
  mkdir -p "$bin" "$tools/include" "$tools/lib/x64" "$vs/VC/Auxiliary/Build" \
    "$pf/Windows Kits/10/Include/10.0.9.0/ucrt" "$pf/Windows Kits/10/Include/10.0.22621.0/ucrt" \
    "$pf/Windows Kits/10/Include/10.0.30000.0/um" "$pf/Microsoft Visual Studio/Installer"
  echo 14.40.33807 >"$vs/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"
  cat >"$bin/cl.exe" <<'EOF'
#!/usr/bin/env bash
if [ $# -eq 0 ]; then
  echo "Microsoft (R) C/C++ Optimizing Compiler Version 19.40.33811 for x64" >&2
  exit 0
fi
{ echo "cl $*"; echo "INCLUDE=$INCLUDE"; echo "LIB=$LIB"; echo "PATH=${PATH%%:*}"; } >>"$(dirname "$0")/calls.log"
for arg; do case $arg in /Fo*) : >"${arg#/Fo}" ;; esac; done
EOF
  cat >"$bin/lib.exe" <<'EOF'
#!/usr/bin/env bash
echo "lib $*" >>"$(dirname "$0")/calls.log"
for arg; do case $arg in /OUT:*) : >"${arg#/OUT:}" ;; esac; done
EOF
  printf '#!/bin/sh\necho "$*" >"$(dirname "$0")/args"\necho "%s"\n' "$vs" \
    >"$pf/Microsoft Visual Studio/Installer/vswhere.exe"
  chmod +x "$bin/cl.exe" "$bin/lib.exe" "$pf/Microsoft Visual Studio/Installer/vswhere.exe"
}

check_discovery() {
  make_visual_studio
  local tools=$work/vs/VC/Tools/MSVC/14.40.33807 kits="$work/pf/Windows Kits/10"
  local bin=$tools/bin/HostX64/x64 out=$work/discovery
  local include="INCLUDE=$tools/include;$kits/Include/10.0.22621.0/ucrt;$kits/Include/10.0.22621.0/shared;$kits/Include/10.0.22621.0/um"
  local libs="LIB=$tools/lib/x64;$kits/Lib/10.0.22621.0/ucrt/x64;$kits/Lib/10.0.22621.0/um/x64"
  local how
  # name | environment (as a developer prompt, a plain shell, ...) | INCLUDE the compiler must get
  local cases=(
    "VCToolsInstallDir|VCToolsInstallDir=$tools/ WindowsSdkDir=$kits/ WindowsSDKVersion=10.0.22621.0\\|$include"
    "VCINSTALLDIR|VCINSTALLDIR=$work/vs/VC/ ProgramFiles(x86)=$work/pf|$include"
    "vswhere|ProgramFiles(x86)=$work/pf|$include"
    "INCLUDE kept|ProgramFiles(x86)=$work/pf INCLUDE=/kept|INCLUDE=/kept"
  )
  for how in "${cases[@]}"; do
    local name=${how%%|*} rest=${how#*|}
    local vars=${rest%%|*} expected=${rest#*|}
    rm -f "$bin/calls.log"
    local -a assignments
    # Paths hold spaces ("Windows Kits"): split the list on the variable names.
    mapfile -t assignments < <(sed 's/ \([A-Za-z()0-9]*=\)/\n\1/g' <<<"$vars")
    run_build_script x86_64-pc-windows-msvc "$out" "${assignments[@]}" ||
      { cat "$out.stderr"; problem "$name: build.rs failed"; return; }
    [ -f "$out/mishapkit_core.lib" ] || { problem "$name: no mishapkit_core.lib"; return; }
    grep -qxF -- "$expected" "$bin/calls.log" ||
      problem "$name: cl.exe got $(grep INCLUDE= "$bin/calls.log" | head -1), not $expected" || return
    grep -qxF "PATH=$bin" "$bin/calls.log" || problem "$name: cl.exe's folder is not first on PATH" || return
    grep -q "^lib /NOLOGO /OUT:$out/mishapkit_core.lib " "$bin/calls.log" ||
      problem "$name: the lib.exe beside cl.exe did not archive" || return
  done
  grep -qxF "$libs" "$bin/calls.log" || problem "LIB: $(grep LIB= "$bin/calls.log" | head -1)" || return
  grep -q '^cl /nologo /std:c++20 /EHsc /MD /utf-8 /Od /Z7 /I' "$bin/calls.log" &&
    ! grep -q -- '--target\|gline-tables' "$bin/calls.log" ||
    problem "cl.exe flags: $(grep '^cl' "$bin/calls.log" | head -1)" || return
  grep -q -- '-requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64' "$work/pf/Microsoft Visual Studio/Installer/args" ||
    problem "vswhere asked: $(cat "$work/pf/Microsoft Visual Studio/Installer/args")" || return
  # Nothing found: one line that says what to install.
  run_build_script x86_64-pc-windows-msvc "$out" PATH=/nonexistent
  grep -q '^error: no C++ compiler found: cl.exe is not on PATH and no Visual Studio C++ tools were found' "$out.stderr" ||
    problem "without Visual Studio: $(head -3 "$out.stderr")" || return
  echo "  ${#cases[@]} ways to find cl.exe; INCLUDE, LIB and PATH set up for it"
}

check_mingw() {
  local out=$work/mingw lib
  run_build_script x86_64-pc-windows-gnu "$out" MISHAPKIT_UNITY=0 \
    CXX=x86_64-w64-mingw32-g++-posix AR=x86_64-w64-mingw32-ar ||
    { head -50 "$out.stderr"; problem "build.rs failed for x86_64-pc-windows-gnu"; return; }
  lib=$out/libmishapkit_core.a
  local pe
  pe=$(x86_64-w64-mingw32-objdump -a "$lib" | grep -c 'file format pe-x86-64')
  [ "$pe" -eq "$source_count" ] || problem "$lib: $pe PE objects for $source_count sources" || return
  x86_64-w64-mingw32-nm --defined-only "$lib" | contains ' T mishapkit_derive_error$' ||
    problem "$lib does not define mishapkit_derive_error" || return
  grep -q -- '-std=c++20 -pipe -O0' "$out.stdout" && ! grep -q -- '-fPIC' "$out.stdout" ||
    problem "MinGW flags: $(grep warning= "$out.stdout")" || return
  grep -q 'rustc-link-lib=dylib=stdc++$' "$out.stdout" || problem "MinGW runtime: $(grep rustc-link-lib "$out.stdout")" || return
  echo "  $source_count sources to PE objects with x86_64-w64-mingw32-g++-posix"
}

check_portable() {
  local source failed=0
  while read -r source; do
    case $source in '' | '#'*) continue ;; esac
    g++ -std=c++20 -DSYNTAX_STR_BUILTINS=0 -Wall -Wundef -Werror -I. -fsyntax-only "$source" ||
      { problem "$source does not compile without the builtins"; failed=1; }
  done <core-sources.txt
  [ $failed -eq 0 ] && echo "  $source_count sources without __builtin_strlen/__builtin_memcmp"
}

check_hosts() {
  local out=$work/hosts row
  fake_gnu_compiler "$work/fake-g++"
  # triple | C++ runtime linked | archive | -fPIC | how the archive is linked
  local rows=(
    "x86_64-unknown-linux-gnu|stdc++|libmishapkit_core.a|yes|static:+whole-archive"
    "aarch64-apple-darwin|c++|libmishapkit_core.a|yes|static"
    "x86_64-unknown-freebsd|c++|libmishapkit_core.a|yes|static"
    "x86_64-unknown-openbsd|c++|libmishapkit_core.a|yes|static"
    "x86_64-unknown-netbsd|stdc++|libmishapkit_core.a|yes|static"
    "x86_64-pc-windows-gnu|stdc++|libmishapkit_core.a|no|static"
    "x86_64-pc-windows-gnullvm|c++|libmishapkit_core.a|no|static"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r triple runtime archive pic kind <<<"$row"
    run_build_script "$triple" "$out" CXX="$work/fake-g++" ||
      { cat "$out.stderr"; problem "$triple: build.rs failed"; return; }
    grep -qx "cargo:rustc-link-lib=$kind=mishapkit_core" "$out.stdout" ||
      problem "$triple: $(grep rustc-link-lib=static "$out.stdout"), expected $kind" || return
    grep -qx "cargo:rustc-link-lib=dylib=$runtime" "$out.stdout" ||
      problem "$triple: $(grep rustc-link-lib=dylib "$out.stdout"), expected $runtime" || return
    [ -f "$out/$archive" ] || problem "$triple: no $archive" || return
    local has_pic=no
    grep -q -- ' -fPIC ' "$out.stdout" && has_pic=yes
    [ $has_pic = "$pic" ] || problem "$triple: -fPIC $has_pic, expected $pic" || return
  done
  # CXXSTDLIB overrides; empty links none.
  run_build_script x86_64-unknown-linux-gnu "$out" CXX="$work/fake-g++" CXXSTDLIB= &&
    ! grep -q rustc-link-lib=dylib "$out.stdout" || problem "CXXSTDLIB= still links a runtime" || return
  # On Linux the archive has no symbol index; GNU ld must link it as lld does.
  CARGO_TARGET_DIR=$targets/bfd RUSTFLAGS="-C link-arg=-fuse-ld=bfd" \
    cargo build -p mishapkit_impl >"$work/bfd.log" 2>&1 ||
    { cat "$work/bfd.log"; problem "the proc macro does not link with GNU ld"; return; }
  echo "  ${#rows[@]} hosts: runtime, archive, how it is linked and -fPIC as expected; GNU ld links it"
}

check_jobserver() {
  local out=$work/jobs form tokens
  cat >"$work/slow-g++" <<'EOF'
#!/usr/bin/env bash
# Counts the copies of itself that run at once, in max beside it.
case " $* " in *" --version "*) echo "g++ (fake) 12.2.0"; exit 0 ;; esac
dir=$(dirname "$0")
{ flock 9; n=$(($(cat "$dir/now") + 1)); echo $n >"$dir/now"; [ $n -gt "$(cat "$dir/max")" ] && echo $n >"$dir/max"; } 9>"$dir/lock"
sleep 0.3
{ flock 9; echo $(($(cat "$dir/now") - 1)) >"$dir/now"; } 9>"$dir/lock"
while [ $# -gt 0 ]; do [ "$1" = -o ] && : >"$2"; shift; done
EOF
  chmod +x "$work/slow-g++"
  # form | tokens free in the pipe | most compilers at once (NUM_JOBS=4)
  for row in "fifo|0|1" "fifo|2|3" "fifo|6|4" "fds|0|1" "fds|1|2" "none|0|4"; do
    IFS='|' read -r form tokens expected <<<"$row"
    echo 0 >"$work/now" && echo 0 >"$work/max"
    rm -f "$work/tokens" && mkfifo "$work/tokens"
    exec 8<>"$work/tokens"
    for ((i = 0; i < tokens; i++)); do printf + >&8; done
    local makeflags=
    case $form in
      fifo) makeflags="-j --jobserver-auth=fifo:$work/tokens" ;;
      fds) makeflags="-j --jobserver-fds=8,8 --jobserver-auth=8,8" ;;
    esac
    rm -rf "$out" && mkdir -p "$out"
    CARGO_MAKEFLAGS=$makeflags CARGO_MANIFEST_DIR=$root OUT_DIR=$out TARGET=$host HOST=$host \
      NUM_JOBS=4 CXX=$work/slow-g++ "$work/build-script" >/dev/null 2>"$out.stderr" ||
      { exec 8>&-; cat "$out.stderr"; problem "$form with $tokens tokens: build.rs failed"; return; }
    local left
    left=$(timeout 2 dd if="$work/tokens" bs=64 count=1 iflag=nonblock 2>/dev/null | wc -c)
    exec 8>&-
    [ "$(cat "$work/max")" -eq "$expected" ] ||
      problem "$form with $tokens tokens: $(cat "$work/max") compilers at once, expected $expected" || return
    [ "$left" -eq "$tokens" ] || problem "$form: $left of $tokens tokens given back" || return
  done
  echo "  fifo and descriptor jobservers: compilers per token, every token given back"
}

check_libcxx() {
  local dir=$targets/libcxx
  CARGO_TARGET_DIR=$dir CXX=clang++ CXXFLAGS=-stdlib=libc++ CXXSTDLIB=c++ \
    cargo test --workspace -q >"$work/libcxx.log" 2>&1 ||
    { tail -40 "$work/libcxx.log"; problem "cargo test --workspace with clang++ and libc++"; return; }
  # The core holds no standard library code of either kind (it includes no
  # standard header), and nothing asks for libstdc++.
  local archive macro
  archive=$(ls -t "$dir"/debug/build/mishapkit_impl-*/out/libmishapkit_core.a | head -1)
  macro=$(ls -t "$dir"/debug/deps/libmishapkit_impl-*.so | head -1)
  ! nm "$archive" | contains 'St3__1' || problem "$archive holds libc++ (std::__1) code" || return
  ! readelf -d "$macro" | contains 'libstdc++' || problem "$macro needs libstdc++" || return
  echo "  cargo test --workspace passes with CXX=clang++ CXXFLAGS=-stdlib=libc++ CXXSTDLIB=c++"
}

check_cross() {
  local dir=$targets/cross log=$work/cross.log
  # What a cross setup leaves in the plain variables: tools for the target.
  printf '#!/bin/sh\necho "aarch64 compiler called for the host" >&2\nexit 1\n' >"$work/target-tool"
  chmod +x "$work/target-tool"
  local bad=$work/target-tool
  local cases=(
    "HOST_CXX=g++ CXX=$bad"
    "CXX_${host}=g++ HOST_CXX=$bad CXX=$bad"
    "CXX_${host//-/_}=g++ HOST_CXX=$bad CXX=$bad"
    "HOST_CXX=g++ CXX=$bad HOST_CXXFLAGS= CXXFLAGS=-mno-such-target-flag HOST_AR=ar AR=$bad HOST_CXXSTDLIB=stdc++ CXXSTDLIB=no_such_runtime"
  )
  local vars
  for vars in "${cases[@]}"; do
    # shellcheck disable=SC2086 # a list of assignments
    env $vars CARGO_TARGET_DIR="$dir" cargo build -q -p mishapkit_impl --target aarch64-unknown-linux-gnu >"$log" 2>&1 ||
      { tail -30 "$log"; problem "cross build with $vars"; return; }
  done
  local macro
  macro=$(ls -t "$dir"/debug/deps/libmishapkit_impl-*.so | head -1)
  readelf -h "$macro" | contains 'X86-64' || problem "$macro is not built for the host" || return
  # The control: with only the target's compiler, the build must fail.
  if env CXX="$bad" CARGO_TARGET_DIR="$dir" cargo build -q -p mishapkit_impl --target aarch64-unknown-linux-gnu >"$log" 2>&1; then
    problem "the target's compiler was not used even as the last choice"
    return
  fi
  grep -q "error: the C++ compiler \`$bad\` (from CXX) does not run" "$log" || problem "control: $(grep error "$log" | head -3)" || return
  echo "  --target aarch64-unknown-linux-gnu: ${#cases[@]} ways to name the host's tools, each over the target's"
}

# clang++ is taken when the user chose no compiler and no flags, before it is
# known to fit; a unit that fails with it is reported only when it does fit.
check_clang() {
  local out=$work/clang real row
  real=$(command -v clang++) || { problem "no clang++ on PATH"; return; }
  mkdir -p "$work/clang-nostd" "$work/clang-old" "$work/clang-broken"
  # No C++ standard library headers: the core needs none, so it is kept.
  printf '#!/usr/bin/env bash\nexec %s -nostdinc++ "$@"\n' "$real" >"$work/clang-nostd/clang++"
  # Release 9: C++20 as c++2a only.
  cat >"$work/clang-old/clang++" <<EOF2
#!/usr/bin/env bash
case " \$* " in *" --version "*) echo "clang version 9.0.1"; exit 0 ;; esac
args=()
for arg; do [ "\$arg" = -std=c++20 ] && arg=-std=c++17; args+=("\$arg"); done
exec $real "\${args[@]}"
EOF2
  # Fits, but the core does not compile with it.
  cat >"$work/clang-broken/clang++" <<EOF2
#!/usr/bin/env bash
case "\$*" in *unity_*) exec $real -include /nonexistent/broken.h "\$@" ;; esac
exec $real "\$@"
EOF2
  chmod +x "$work"/clang-*/clang++
  # PATH before the usual one | the compiler the timing line names
  local rows=(
    "|clang++ [0-9]"
    "$work/clang-nostd|clang++ [0-9]"
    "$work/clang-old|g++ [0-9.]* (\`c++\`)"
  )
  for row in "${rows[@]}"; do
    local dir=${row%%|*} expected=${row#*|}
    run_build_script "$host" "$out" PATH="${dir:+$dir:}$PATH" ||
      { cat "$out.stderr"; problem "${dir:-clang++}: build.rs failed"; return; }
    grep -q "C++ compile [0-9.]* s ($expected" "$out.stdout" ||
      problem "${dir:-clang++}: $(grep 'C++ compile' "$out.stdout"), expected $expected" || return
  done
  # On Apple hosts clang++ is c++ by another name.
  run_build_script aarch64-apple-darwin "$out" ||
    { cat "$out.stderr"; problem "aarch64-apple-darwin: build.rs failed"; return; }
  grep -q "C++ compile [0-9.]* s (g++ [0-9.]* (\`c++\`)" "$out.stdout" ||
    problem "aarch64-apple-darwin: $(grep 'C++ compile' "$out.stdout"), expected c++" || return
  run_build_script "$host" "$out" PATH="$work/clang-broken:$PATH" &&
    { problem "a unit that fails with a fit clang++ went unreported"; return; }
  head -1 "$out.stderr" | contains "^error: the C++ core did not compile with clang++ [0-9.]*: check the error below" ||
    problem "with a fit clang++ that fails: $(head -1 "$out.stderr")" || return
  grep -q 'broken.h' "$out.stderr" || problem "the compile error is not shown" || return
  echo "  clang++ taken, except on Apple hosts, also without C++ standard library headers (the core needs none); passed over below release 10; its errors reported"
}

# cargo build with VAR=VALUE... in a target folder of its own; the output in $work/fail.log.
failing_build() {
  env "$@" CARGO_TARGET_DIR="$targets/failures" cargo build -p mishapkit_impl >"$work/fail.log" 2>&1 && return 1
  return 0
}

# The build script's part of cargo's report: the lines after `--- stderr`.
script_stderr() {
  sed -n '/--- stderr/,$p' "$work/fail.log" | sed '1d'
}

check_failures() {
  # A GCC 9: C++20 as c++2a only, so the core fails to compile, at length.
  cat >"$work/g++" <<'EOF'
#!/usr/bin/env bash
case " $* " in *" --version "*) echo "g++ (Ubuntu 9.4.0-1ubuntu1~20.04.2) 9.4.0"; exit 0 ;; esac
args=()
for arg; do [ "$arg" = -std=c++20 ] && arg=-std=c++17; args+=("$arg"); done
exec g++ "${args[@]}"
EOF
  chmod +x "$work/g++"
  # CXX | first line of the build script's output (a grep pattern)
  local cases=(
    "$work/g++|^  error: needs a C++20 compiler: found g++ 9.4; install g++ 10 or later, or set CXX$"
    "clang-cl-14|^  error: \`clang-cl-14\` (from CXX) is an MSVC-style compiler, but this host is $host: set CXX to a GNU-style"
    "/nonexistent/c++|^  error: the C++ compiler \`/nonexistent/c++\` (from CXX) does not run"
  )
  local row log
  for row in "${cases[@]}"; do
    local cxx=${row%%|*} expected=${row#*|}
    failing_build CXX="$cxx" || { problem "CXX=$cxx: the build succeeded"; return; }
    script_stderr | head -1 | contains -- "$expected" ||
      { cat "$work/fail.log"; problem "CXX=$cxx: the first line is not /$expected/"; return; }
    ! grep -q 'rerun-if' "$work/fail.log" || problem "CXX=$cxx: cargo directives in the report" || return
    if [ "$cxx" = "$work/g++" ]; then
      # The later cases write their logs to the same place: keep this one's.
      cp "$work/fail.log" "$work/old-gcc.log"
      log=$(sed -n 's/.*the full compiler output is in \(.*\)$/\1/p' "$work/fail.log")
      [ -f "$log" ] && cp "$log" "$work/old-gcc-full.log"
    fi
  done
  # The first error, cut short, and the whole log kept.
  cp "$work/old-gcc.log" "$work/fail.log"
  local lines
  lines=$(wc -l <"$work/fail.log")
  log=$(sed -n 's/.*the full compiler output is in \(.*\)$/\1/p' "$work/fail.log")
  [ "$lines" -le 60 ] || problem "$lines lines of output for a failed compile" || return
  [ -n "$log" ] && [ -f "$work/old-gcc-full.log" ] && [ "$(wc -l <"$work/old-gcc-full.log")" -gt 100 ] ||
    problem "no full log (at '$log')" || return
  script_stderr | sed -n 2,12p | contains 'error:' || problem "the excerpt does not start at the error" || return
  grep -q '^  \[\.\.\. [0-9]* more lines of its output\]$' "$work/fail.log" || problem "no note of the lines left out" || return
  # A compile that fails for the user's flags names them.
  failing_build CXXFLAGS=-Dnamespace=struct
  script_stderr | head -1 | contains "^  error: the C++ core did not compile with g++ [0-9.]* (\`c++\`) with CXXFLAGS \`-Dnamespace=struct\`: " ||
    problem "with bad CXXFLAGS: $(script_stderr | head -1)" || return
  # No compiler at all (the build script is run directly: cargo itself needs PATH).
  run_build_script "$host" "$work/nocxx" PATH=/nonexistent
  grep -q '^error: no C++ compiler found: none of `c++`, `g++`, `clang++` runs; install a C++20 compiler' "$work/nocxx.stderr" ||
    problem "without a compiler: $(head -2 "$work/nocxx.stderr")" || return
  # A good build watches the two source folders, not each file.
  local output
  output=$(ls -t "$targets"/cross/debug/build/mishapkit_impl-*/output 2>/dev/null | head -1)
  if [ -n "$output" ]; then
    [ "$(grep -c 'rerun-if-changed' "$output")" -eq 5 ] && grep -qx "cargo:rerun-if-changed=$root/base" "$output" && grep -qx "cargo:rerun-if-changed=$root/syntax" "$output" ||
      problem "watched files: $(grep rerun-if-changed "$output" | tr '\n' ' ')" || return
  fi
  echo "  ${#cases[@]} kinds of failure named on the first line; $lines lines for a failed compile, full log kept"
}

CHECKS=(packages msvc discovery mingw portable hosts jobserver clang libcxx cross failures)

failed=()
total=$SECONDS
for check in "${CHECKS[@]}"; do
  echo "==> platforms: $check"
  start=$SECONDS
  if "check_$check"; then
    echo "--> $check: ok ($((SECONDS - start)) s)"
  else
    echo "--> $check: FAILED ($((SECONDS - start)) s)"
    failed+=("$check")
    # Nothing runs without the packages and the build script.
    [ "$check" = packages ] && break
  fi
done

echo "platforms: ${#CHECKS[@]} checks in $((SECONDS - total)) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all platform checks passed"
