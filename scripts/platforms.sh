#!/usr/bin/env bash
# The build on the hosts Rust users build on, as far as this Linux machine can
# run them:
#   msvc        build.rs's MSVC path, run as cargo runs it, with clang-cl for
#               x86_64-pc-windows-msvc over MinGW-w64's headers: every core
#               source to a COFF object, archived by llvm-lib
#   discovery   cl.exe found through VCToolsInstallDir, VCINSTALLDIR and
#               vswhere in a stand-in Visual Studio tree
#   vsarch      a developer prompt for another architecture passed over; ARM64
#               with only HostX64 tools; a cl.exe on PATH outside a prompt;
#               CRT-neutral objects (/Zl) with and without +crt-static
#               (real COFF objects from clang-cl)
#   apple       architecture and deployment target for a stand-in Apple
#               clang; a triple for a BSD clang built for another architecture
#   tools       CXX naming a file with a space, CXX and CXXFLAGS quoting,
#               llvm-lib beside clang-cl, a compiler that writes no object
#   mingw       build.rs's windows-gnu path with MinGW-w64 g++, every source
#   portable    the core without the compiler builtins it uses when present
#   hosts       what each host links (no C++ runtime unless CXXSTDLIB names
#               one; archive name and kind, -fPIC),
#               and GNU ld linking the archive without an index
#   jobserver   compilers started only for the tokens cargo's jobserver grants
#   tokens      tokens given back mid-build and when a compiler cannot start,
#               and a fifo path naming a plain file left alone
#   clang       clang++ by default, and when it is passed over
#   libcxx      the end-to-end tests with clang++ and libc++ (as on macOS)
#   cross       a cross build takes the host's compiler, not the target's
#   failures    what a failed build prints, through cargo
# Exits non-zero when a check fails; the others still run. Missing Debian
# packages are installed when run as root.
#
# What only other hosts need (the MSVC dialect and Visual Studio search, the
# Apple and BSD flags) is compiled only for those hosts; here build.rs is
# built with `--cfg mishapkit_all_hosts` to run it against stand-ins.
# Nothing here runs a real cl.exe or a Mac: the stand-ins answer as those
# tools do and record how they were called.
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
    -u CARGO_CFG_TARGET_FEATURE -u MACOSX_DEPLOYMENT_TARGET -u CC_SHELL_ESCAPED_FLAGS \
    -u VCINSTALLDIR -u VCToolsInstallDir -u VSCMD_ARG_TGT_ARCH -u INCLUDE -u LIB \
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
    rustc --edition 2021 --cfg mishapkit_all_hosts -o "$work/build-script" build.rs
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
  grep -q -- "--target=x86_64-pc-windows-msvc /nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8 /Od /Z7" "$out.stdout" ||
    problem "MSVC flags missing: $(grep warning= "$out.stdout")" || return
  local members coff
  members=$(llvm-ar-14 t "$lib" | grep -c '\.obj$')
  coff=$(llvm-readobj-14 --file-headers "$lib" | grep -c 'Format: COFF-x86-64')
  [ "$members" -eq "$source_count" ] && [ "$coff" -eq "$source_count" ] ||
    problem "$lib: $members .obj members, $coff COFF x86-64 objects, $source_count sources" || return
  llvm-nm-14 --defined-only "$lib" | contains ' T mishapkit_derive_error$' ||
    problem "$lib does not define mishapkit_derive_error" || return
  # No exceptions: neither the CRT's frame handler nor GCC's personality.
  ! llvm-nm-14 "$lib" | contains '__CxxFrameHandler\|__gxx_personality' ||
    problem "$lib uses exception handling" || return
  grep -q 'rustc-link-lib=static=mishapkit_core$' "$out.stdout" && ! grep -q 'rustc-link-lib=dylib' "$out.stdout" ||
    problem "wrong libraries linked: $(grep rustc-link-lib "$out.stdout")" || return
  # A release build, in unity batches as cargo builds it by default.
  run_build_script x86_64-pc-windows-msvc "$out" OPT_LEVEL=3 DEBUG=false \
    CXX=clang-cl-14 AR=llvm-lib-14 CXXFLAGS="$clang_cl_flags" ||
    { head -50 "$out.stderr"; problem "release build failed"; return; }
  grep -q '/Zl /X /utf-8 /O2 /I' "$out.stdout" && ! grep -q '/Z7' "$out.stdout" ||
    problem "release flags: $(grep warning= "$out.stdout")" || return
  llvm-nm-14 --defined-only "$out/mishapkit_core.lib" | contains ' T mishapkit_derive_error$' ||
    problem "release archive does not define mishapkit_derive_error" || return
  echo "  $source_count sources to COFF objects, archived by llvm-lib, debug and release"
}

# fake_cl DIR ARCH: stand-ins for cl.exe, whose banner ends with ARCH (in
# French unless VSLANG=1033, as a localized Visual Studio answers), and
# lib.exe in DIR. Both record their calls in DIR/calls.log, cl.exe with the
# INCLUDE, LIB and first PATH entry it got, and VSLANG when probed.
fake_cl() {
  mkdir -p "$1"
  cat >"$1/cl.exe" <<EOF
#!/usr/bin/env bash
if [ \$# -eq 0 ]; then
  echo "probe VSLANG=\${VSLANG:-}" >>"\$(dirname "\$0")/calls.log"
  if [ "\${VSLANG:-}" = 1033 ]; then
    echo "Microsoft (R) C/C++ Optimizing Compiler Version 19.40.33811 for $2" >&2
  else
    echo "Compilateur d'optimisation Microsoft (R) C/C++ version 19.40.33811 pour $2" >&2
  fi
  exit 0
fi
{ echo "cl \$*"; echo "INCLUDE=\$INCLUDE"; echo "LIB=\$LIB"; echo "PATH=\${PATH%%:*}"; } >>"\$(dirname "\$0")/calls.log"
for arg; do case \$arg in /Fo*) : >"\${arg#/Fo}" ;; esac; done
EOF
  cat >"$1/lib.exe" <<'EOF'
#!/usr/bin/env bash
echo "lib $*" >>"$(dirname "$0")/calls.log"
for arg; do case $arg in /OUT:*) : >"${arg#/OUT:}" ;; esac; done
EOF
  chmod +x "$1/cl.exe" "$1/lib.exe"
}

# A Visual Studio tree with stand-ins for cl.exe, lib.exe and vswhere.exe
# (the version of Windows SDK without C runtime headers must be passed over,
# and 10.0.9.0 sorts before 10.0.22621.0 only as numbers). Its ARM64 tools
# are those of Visual Studio 2019 and of 2022 before 17.4: HostX64 only.
make_visual_studio() {
  local vs=$work/vs pf=$work/pf
  local tools=$vs/VC/Tools/MSVC/14.40.33807
  rm -rf "$vs"
  mkdir -p "$tools/include" "$tools/lib/x64" "$tools/lib/arm64" "$vs/VC/Auxiliary/Build" \
    "$pf/Windows Kits/10/Include/10.0.9.0/ucrt" "$pf/Windows Kits/10/Include/10.0.22621.0/ucrt" \
    "$pf/Windows Kits/10/Include/10.0.30000.0/um" "$pf/Microsoft Visual Studio/Installer"
  echo 14.40.33807 >"$vs/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"
  fake_cl "$tools/bin/HostX64/x64" x64
  fake_cl "$tools/bin/HostX64/arm64" ARM64
  printf '#!/bin/sh\necho "$*" >"$(dirname "$0")/args"\necho "%s"\n' "$vs" \
    >"$pf/Microsoft Visual Studio/Installer/vswhere.exe"
  chmod +x "$pf/Microsoft Visual Studio/Installer/vswhere.exe"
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
    "INCLUDE kept behind|ProgramFiles(x86)=$work/pf INCLUDE=/kept|${include};/kept"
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
  grep -q '^cl /nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8 /Od /Z7 /I' "$bin/calls.log" &&
    ! grep -q -- '--target\|gline-tables' "$bin/calls.log" ||
    problem "cl.exe flags: $(grep '^cl' "$bin/calls.log" | head -1)" || return
  grep -qx 'probe VSLANG=1033' "$bin/calls.log" || problem "cl.exe probed without VSLANG=1033" || return
  grep -q 'C++ compile [0-9.]* s (cl.exe 19.40' "$out.stdout" ||
    problem "the version of a localized cl.exe: $(grep 'C++ compile' "$out.stdout")" || return
  grep -q -- '-requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64' "$work/pf/Microsoft Visual Studio/Installer/args" ||
    problem "vswhere asked: $(cat "$work/pf/Microsoft Visual Studio/Installer/args")" || return
  # Nothing found: one line that says what to install.
  run_build_script x86_64-pc-windows-msvc "$out" PATH=/nonexistent
  grep -q '^error: no C++ compiler found: cl.exe is not on PATH and no Visual Studio C++ tools were found' "$out.stderr" ||
    problem "without Visual Studio: $(head -3 "$out.stderr")" || return
  echo "  ${#cases[@]} ways to find cl.exe; INCLUDE, LIB and PATH set up for it"
}

# Visual Studio beyond the developer prompt for this host: a prompt for
# another architecture, ARM64 hosts with only HostX64 tools, a cl.exe on
# PATH without the prompt's variables, and the C runtime under +crt-static.
check_vsarch() {
  make_visual_studio
  local tools=$work/vs/VC/Tools/MSVC/14.40.33807 kits="$work/pf/Windows Kits/10" out=$work/vsarch
  local x64=$tools/bin/HostX64/x64 arm64=$tools/bin/HostX64/arm64 prompt=$work/x86-prompt
  # The x86 prompt's cl.exe first on PATH, its variables set.
  fake_cl "$prompt" x86
  local x86_prompt=(PATH="$prompt:$PATH" VSCMD_ARG_TGT_ARCH=x86 VCINSTALLDIR="$work/vs/VC/" INCLUDE=/x86/include LIB=/x86/lib ProgramFiles\(x86\)="$work/pf")
  rm -f "$x64/calls.log" "$prompt/calls.log"
  run_build_script x86_64-pc-windows-msvc "$out" "${x86_prompt[@]}" ||
    { cat "$out.stderr"; problem "x86 prompt: build.rs failed"; return; }
  ! grep -q '^cl /' "$prompt/calls.log" || problem "the x86 prompt's cl.exe compiled for an x64 host" || return
  grep -q '^cl /nologo' "$x64/calls.log" || problem "x86 prompt: the x64 tools were not used" || return
  # The tools' own folders in front of the x86 prompt's.
  grep -q "^LIB=$tools/lib/x64;.*;/x86/lib$" "$x64/calls.log" || problem "x86 prompt: $(grep LIB= "$x64/calls.log" | head -1)" || return
  # Only the banner says x86 (no prompt variables), and no other tools: one line says so.
  run_build_script x86_64-pc-windows-msvc "$out" PATH="$prompt:$PATH"
  head -1 "$out.stderr" | contains '^error: cl.exe on PATH compiles for x86, but this host (x86_64-pc-windows-msvc) needs x64, and no Visual Studio C++ tools for x64 were found: open the "x64 Native Tools Command Prompt"' ||
    problem "x86 cl.exe and nothing else: $(head -1 "$out.stderr")" || return
  run_build_script x86_64-pc-windows-msvc "$out" PATH="$prompt:$PATH" VSCMD_ARG_TGT_ARCH=x64 INCLUDE=/i VCINSTALLDIR=/nonexistent
  head -1 "$out.stderr" | contains '^error: cl.exe on PATH compiles for x86, but' ||
    problem "a banner for x86 under VSCMD_ARG_TGT_ARCH=x64: $(head -1 "$out.stderr")" || return
  # Windows on ARM with Visual Studio 2019: HostX64\arm64, with HostX64\x64 for its DLLs.
  rm -f "$arm64/calls.log"
  run_build_script aarch64-pc-windows-msvc "$out" VCINSTALLDIR="$work/vs/VC/" ProgramFiles\(x86\)="$work/pf" ||
    { cat "$out.stderr"; problem "aarch64: build.rs failed"; return; }
  grep -q '^cl /nologo' "$arm64/calls.log" && grep -qxF "PATH=$arm64" "$arm64/calls.log" ||
    problem "aarch64: the HostX64 ARM64 tools were not used" || return
  grep -q "^LIB=$tools/lib/arm64;$kits/Lib/10.0.22621.0/ucrt/arm64;" "$arm64/calls.log" ||
    problem "aarch64: $(grep LIB= "$arm64/calls.log" | head -1)" || return
  # A cl.exe on PATH outside a prompt gets the headers and libraries of its tools folder.
  rm -f "$x64/calls.log"
  run_build_script x86_64-pc-windows-msvc "$out" PATH="$x64:$PATH" ProgramFiles\(x86\)="$work/pf" LIB=/other ||
    { cat "$out.stderr"; problem "cl.exe on PATH: build.rs failed"; return; }
  grep -qxF "INCLUDE=$tools/include;$kits/Include/10.0.22621.0/ucrt;$kits/Include/10.0.22621.0/shared;$kits/Include/10.0.22621.0/um" "$x64/calls.log" &&
    grep -qxF "LIB=$tools/lib/x64;$kits/Lib/10.0.22621.0/ucrt/x64;$kits/Lib/10.0.22621.0/um/x64;/other" "$x64/calls.log" ||
    problem "cl.exe on PATH outside a prompt: $(grep 'INCLUDE=\|LIB=' "$x64/calls.log" | head -2 | tr '\n' ' ')" || return
  # +crt-static: the same flags, and objects that name no C runtime (real
  # ones, from clang-cl), so the final link's choice holds with or without it.
  run_build_script x86_64-pc-windows-msvc "$out" VCINSTALLDIR="$work/vs/VC/" CARGO_CFG_TARGET_FEATURE=fxsr,crt-static,sse
  grep -q '^cl /nologo /std:c++20 /EHs-c- /GR- /Zl /X /utf-8' "$x64/calls.log" || problem "crt-static: $(grep '^cl' "$x64/calls.log" | tail -1)" || return
  local features lib
  for features in crt-static sse2; do
    run_build_script x86_64-pc-windows-msvc "$out" CXX=clang-cl-14 AR=llvm-lib-14 CXXFLAGS="$clang_cl_flags" \
      CARGO_CFG_TARGET_FEATURE="$features" NUM_JOBS=1 ||
      { head -30 "$out.stderr"; problem "clang-cl with $features: build.rs failed"; return; }
    lib=$out/mishapkit_core.lib
    ! llvm-readobj-14 --coff-directives "$lib" | contains 'DEFAULTLIB:\(msvcrt\|libcmt\)' ||
      problem "$features: $(llvm-readobj-14 --coff-directives "$lib" | grep -m1 DEFAULTLIB)" || return
  done
  echo "  x86 prompt passed over; ARM64 from HostX64; cl.exe outside a prompt set up; CRT-neutral objects with and without +crt-static"
}

# macOS and the BSDs, with stand-in compilers that name their default target.
check_apple() {
  local out=$work/apple row
  # fake_clang FILE BANNER TARGET: answers --version so, records its arguments.
  fake_clang() {
    printf '#!/usr/bin/env bash\ncase " $* " in *" --version "*) printf "%%s\\nTarget: %%s\\n" "%s" "%s"; exit 0 ;; esac\necho "$*" >>"$(dirname "$0")/calls.log"\nwhile [ $# -gt 0 ]; do [ "$1" = -o ] && : >"$2"; shift; done\n' "$2" "$3" >"$1"
    chmod +x "$1"
  }
  mkdir -p "$work/apple-bin"
  fake_clang "$work/apple-bin/c++" "Apple clang version 15.0.0 (clang-1500.0.40.1)" x86_64-apple-darwin23.1.0
  local x86_default arm_default
  x86_default=$(rustc --print deployment-target --target x86_64-apple-darwin | sed 's/.*=//')
  arm_default=$(rustc --print deployment-target --target aarch64-apple-darwin | sed 's/.*=//')
  # host | MACOSX_DEPLOYMENT_TARGET | flag
  local rows=(
    "aarch64-apple-darwin||--target=arm64-apple-macosx$arm_default"
    "x86_64-apple-darwin||--target=x86_64-apple-macosx$x86_default"
    "aarch64-apple-darwin|13.1|--target=arm64-apple-macosx13.1"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r triple deployment flag <<<"$row"
    rm -f "$work/apple-bin/calls.log"
    run_build_script "$triple" "$out" PATH="$work/apple-bin:$PATH" ${deployment:+MACOSX_DEPLOYMENT_TARGET=$deployment} ||
      { cat "$out.stderr"; problem "$triple: build.rs failed"; return; }
    grep -q -- "^$flag -std=c++20 " "$work/apple-bin/calls.log" ||
      problem "$triple ${deployment:+at $deployment}: $(head -1 "$work/apple-bin/calls.log")" || return
  done
  grep -qx 'cargo:rerun-if-env-changed=MACOSX_DEPLOYMENT_TARGET' "$out.stdout" || problem "MACOSX_DEPLOYMENT_TARGET not watched" || return
  # A BSD clang gets the host's triple only when it builds for another architecture.
  for row in "aarch64-unknown-freebsd14.0|--target=x86_64-unknown-freebsd" "amd64-unknown-freebsd14.0|"; do
    IFS='|' read -r builds_for flag <<<"$row"
    fake_clang "$work/bsd-clang++" "FreeBSD clang version 16.0.6" "$builds_for"
    rm -f "$work/calls.log"
    run_build_script x86_64-unknown-freebsd "$out" CXX="$work/bsd-clang++" ||
      { cat "$out.stderr"; problem "freebsd: build.rs failed"; return; }
    if [ -n "$flag" ]; then
      grep -q -- "^$flag " "$work/calls.log" || problem "a clang for $builds_for: $(head -1 "$work/calls.log")" || return
    else
      ! grep -q -- '--target' "$work/calls.log" || problem "a clang for $builds_for was retargeted" || return
    fi
  done
  echo "  Apple clang: --target with the deployment target (rustc's default: $arm_default, $x86_default); BSD clang retargeted only when needed"
}

# How CXX and CXXFLAGS are taken apart, and compilers that misbehave.
check_tools() {
  local out=$work/tools spaced="$work/my tools"
  mkdir -p "$spaced"
  fake_gnu_compiler "$spaced/g++"
  # A CXX that names a file is that file, spaces and all.
  run_build_script "$host" "$out" CXX="$spaced/g++" ||
    { cat "$out.stderr"; problem "CXX with a space: build.rs failed"; return; }
  [ -f "$out/libmishapkit_core.a" ] || problem "CXX with a space: no archive" || return
  # Shell quoting in CXXFLAGS, when asked for as the cc crate asks for it.
  rm -f "$spaced/calls.log"
  run_build_script "$host" "$out" CXX="$spaced/g++" CXXFLAGS="-DX='a b' -I\"/my dir\"" CC_SHELL_ESCAPED_FLAGS=1 ||
    { cat "$out.stderr"; problem "CC_SHELL_ESCAPED_FLAGS: build.rs failed"; return; }
  cat >"$work/args.sh" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$(dirname "$0")/args.txt"
case " $* " in *" --version "*) echo "g++ (fake) 12.2.0" ;; esac
while [ $# -gt 0 ]; do [ "$1" = -o ] && : >"$2"; shift; done
EOF
  chmod +x "$work/args.sh"
  run_build_script "$host" "$out" CXX="$work/args.sh" CXXFLAGS="-DX='a b' -I\"/my dir\"" CC_SHELL_ESCAPED_FLAGS=1 NUM_JOBS=1 ||
    { cat "$out.stderr"; problem "CC_SHELL_ESCAPED_FLAGS: build.rs failed"; return; }
  grep -qx -- '-DX=a b' "$work/args.txt" && grep -qx -- '-I/my dir' "$work/args.txt" ||
    problem "shell-quoted CXXFLAGS reached the compiler as: $(grep -- '-DX\|/my' "$work/args.txt" | tr '\n' '|')" || return
  run_build_script "$host" "$out" CXX="$work/args.sh" CXXFLAGS="-DX='a" CC_SHELL_ESCAPED_FLAGS=1
  head -1 "$out.stderr" | contains "^error: CXXFLAGS is read with shell quoting (CC_SHELL_ESCAPED_FLAGS is set), and a ' is not closed" ||
    problem "unclosed quote: $(head -1 "$out.stderr")" || return
  # Quotes in CXX are not taken for missing headers.
  run_build_script "$host" "$out" CXX="g++ -DX='a b'"
  head -1 "$out.stderr" | contains "^error: the C++ core did not compile with g++ [0-9.]*: check the error below.*CC_SHELL_ESCAPED_FLAGS=1" ||
    problem "CXX with quotes: $(head -1 "$out.stderr")" || return
  # A compiler that ends well without writing its object.
  run_build_script "$host" "$out" CXX=g++ CXXFLAGS=-fsyntax-only
  head -1 "$out.stderr" | contains '^error: g++ [0-9.]* wrote no object file with CXXFLAGS `-fsyntax-only`: it ended successfully, but .*unit_00.o is not there' &&
    ! grep -q 'archiving' "$out.stderr" || problem "-fsyntax-only: $(head -1 "$out.stderr")" || return
  # llvm-lib beside a clang-cl named by its folder, before any on PATH.
  local llvm="$work/llvm bin"
  mkdir -p "$llvm"
  printf '#!/bin/sh\nexec clang-cl-14 "$@"\n' >"$llvm/clang-cl"
  printf '#!/bin/sh\necho "$*" >"$(dirname "$0")/llvm-lib.log"\nexec llvm-lib-14 "$@"\n' >"$llvm/llvm-lib"
  chmod +x "$llvm/clang-cl" "$llvm/llvm-lib"
  run_build_script x86_64-pc-windows-msvc "$out" CXX="$llvm/clang-cl" CXXFLAGS="$clang_cl_flags" PATH=/usr/bin:/bin ||
    { head -30 "$out.stderr"; problem "clang-cl with a space in its folder: build.rs failed"; return; }
  grep -q '^/NOLOGO /OUT:' "$llvm/llvm-lib.log" && [ -f "$out/mishapkit_core.lib" ] ||
    problem "the llvm-lib beside clang-cl was not used" || return
  echo "  CXX with a space; CXXFLAGS with shell quoting; quotes in CXX reported as such; no object named; llvm-lib beside clang-cl"
}

# Tokens of a fifo jobserver: FIFO TOKENS puts TOKENS free ones in a new fifo
# (held open on descriptor 8); free_tokens counts and takes those left.
new_fifo() {
  rm -f "$1" && mkfifo "$1" && exec 8<>"$1"
  local i
  for ((i = 0; i < $2; i++)); do printf + >&8; done
}
free_tokens() {
  timeout 2 dd if="$1" bs=64 count=1 iflag=nonblock 2>/dev/null | wc -c
}

# The jobserver on the paths the plain counts do not reach: tokens given
# back while a long unit still runs, tokens given back when a compiler
# cannot start, and a fifo path that names a plain file.
check_tokens() {
  local out=$work/token-check fifo=$work/token-check.fifo first
  first=$root/$(grep -v '^\s*\(#\|$\)' core-sources.txt | head -1)
  # The first unit's compiler counts the free tokens once every other unit is done.
  cat >"$work/holdout-g++" <<'EOF'
#!/usr/bin/env bash
case " $* " in *" --version "*) echo "g++ (fake) 12.2.0"; exit 0 ;; esac
case " $* " in *" -c $FIRST_UNIT "*)
  sleep 1.5
  n=$(timeout 2 dd if="$TOKENS_FIFO" bs=64 count=1 iflag=nonblock 2>/dev/null | wc -c)
  echo "$n" >"$(dirname "$0")/free-mid-build"
  for ((i = 0; i < n; i++)); do printf + >>"$TOKENS_FIFO"; done ;;
esac
while [ $# -gt 0 ]; do [ "$1" = -o ] && : >"$2"; shift; done
EOF
  chmod +x "$work/holdout-g++"
  new_fifo "$fifo" 2
  rm -f "$work/free-mid-build"
  run_build_script "$host" "$out" CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$fifo" TOKENS_FIFO="$fifo" \
    FIRST_UNIT="$first" CXX="$work/holdout-g++" MISHAPKIT_UNITY=0 ||
    { exec 8>&-; cat "$out.stderr"; problem "a long first unit: build.rs failed"; return; }
  local left mid
  left=$(free_tokens "$fifo")
  exec 8>&-
  mid=$(cat "$work/free-mid-build" 2>/dev/null)
  [ "$mid" = 2 ] && [ "$left" -eq 2 ] ||
    problem "with one long unit left, ${mid:-no} of 2 tokens free (at the end: $left)" || return
  # The compiler goes away after its first unit; a token comes free while it runs.
  cat >"$work/vanishing-g++" <<'EOF'
#!/usr/bin/env bash
case " $* " in *" --version "*) echo "g++ (fake) 12.2.0"; exit 0 ;; esac
mv "$0" "$0.gone"
sleep 0.3
printf + >>"$TOKENS_FIFO"
sleep 1
EOF
  chmod +x "$work/vanishing-g++"
  new_fifo "$fifo" 0
  run_build_script "$host" "$out" CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$fifo" TOKENS_FIFO="$fifo" \
    CXX="$work/vanishing-g++" && { exec 8>&-; problem "a compiler gone: the build succeeded"; return; }
  left=$(free_tokens "$fifo")
  exec 8>&-
  mv -f "$work/vanishing-g++.gone" "$work/vanishing-g++" 2>/dev/null
  grep -q "^error: the C++ compiler \`$work/vanishing-g++\` (from CXX) does not run" "$out.stderr" ||
    problem "a compiler gone: $(head -1 "$out.stderr")" || return
  [ "$left" -eq 1 ] || problem "a compiler that cannot start: $left of 1 token given back" || return
  # A fifo path that names a plain file is no jobserver: left alone, all jobs run.
  fake_gnu_compiler "$work/plain-g++"
  printf ABCDEF >"$work/plain"
  run_build_script "$host" "$out" CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$work/plain" CXX="$work/plain-g++" ||
    { cat "$out.stderr"; problem "fifo:<plain file>: build.rs failed"; return; }
  [ "$(cat "$work/plain")" = ABCDEF ] || problem "fifo:<plain file>: it now holds $(cat "$work/plain")" || return
  echo "  tokens back while a long unit runs and when a compiler cannot start; a plain file is no fifo"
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
  grep -q -- '-std=c++20 -fno-exceptions -fno-rtti -nostdinc -nostdinc++ -pipe -O0' "$out.stdout" &&
    ! grep -q -- '-fPIC' "$out.stdout" ||
    problem "MinGW flags: $(grep warning= "$out.stdout")" || return
  ! grep -q 'rustc-link-lib=dylib' "$out.stdout" || problem "MinGW runtime: $(grep rustc-link-lib "$out.stdout")" || return
  echo "  $source_count sources to PE objects with x86_64-w64-mingw32-g++-posix"
}

check_portable() {
  local source failed=0
  while read -r source; do
    case $source in '' | '#'*) continue ;; esac
    g++ -std=c++20 -DBASE_STR_BUILTINS=0 -Wall -Wundef -Werror -I. -fsyntax-only "$source" ||
      { problem "$source does not compile without the builtins"; failed=1; }
  done <core-sources.txt
  [ $failed -eq 0 ] && echo "  $source_count sources without __builtin_strlen/__builtin_memcmp"
}

check_hosts() {
  local out=$work/hosts row
  fake_gnu_compiler "$work/fake-g++"
  # triple | C++ runtime linked | archive | -fPIC | how the archive is linked
  local rows=(
    "x86_64-unknown-linux-gnu|libmishapkit_core.a|yes|static:+whole-archive"
    "aarch64-apple-darwin|libmishapkit_core.a|yes|static"
    "x86_64-unknown-freebsd|libmishapkit_core.a|yes|static"
    "x86_64-unknown-openbsd|libmishapkit_core.a|yes|static"
    "x86_64-unknown-netbsd|libmishapkit_core.a|yes|static"
    "x86_64-pc-windows-gnu|libmishapkit_core.a|no|static"
    "x86_64-pc-windows-gnullvm|libmishapkit_core.a|no|static"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r triple archive pic kind <<<"$row"
    run_build_script "$triple" "$out" CXX="$work/fake-g++" ||
      { cat "$out.stderr"; problem "$triple: build.rs failed"; return; }
    grep -qx "cargo:rustc-link-lib=$kind=mishapkit_core" "$out.stdout" ||
      problem "$triple: $(grep rustc-link-lib=static "$out.stdout"), expected $kind" || return
    ! grep -q "rustc-link-lib=dylib" "$out.stdout" ||
      problem "$triple: $(grep rustc-link-lib=dylib "$out.stdout"), expected no C++ runtime" || return
    [ -f "$out/$archive" ] || problem "$triple: no $archive" || return
    local has_pic=no
    grep -q -- ' -fPIC ' "$out.stdout" && has_pic=yes
    [ $has_pic = "$pic" ] || problem "$triple: -fPIC $has_pic, expected $pic" || return
  done
  # CXXSTDLIB overrides; empty links none.
  run_build_script x86_64-unknown-linux-gnu "$out" CXX="$work/fake-g++" CXXSTDLIB=foo &&
    grep -qx 'cargo:rustc-link-lib=dylib=foo' "$out.stdout" || problem "CXXSTDLIB=foo: $(grep rustc-link-lib=dylib "$out.stdout")" || return
  run_build_script x86_64-unknown-linux-gnu "$out" CXX="$work/fake-g++" CXXSTDLIB= &&
    ! grep -q rustc-link-lib=dylib "$out.stdout" || problem "CXXSTDLIB= still links a runtime" || return
  # On Linux the archive has no symbol index; GNU ld must link it as lld does.
  CARGO_TARGET_DIR=$targets/bfd RUSTFLAGS="-C link-arg=-fuse-ld=bfd" \
    cargo build -p mishapkit_impl >"$work/bfd.log" 2>&1 ||
    { cat "$work/bfd.log"; problem "the proc macro does not link with GNU ld"; return; }
  echo "  ${#rows[@]} hosts: no C++ runtime, archive, how it is linked and -fPIC as expected; GNU ld links it"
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
  # On Apple hosts clang++ is c++ by another name (a stand-in c++: the real
  # one here does not take Apple's flags).
  mkdir -p "$work/apple-cxx"
  fake_gnu_compiler "$work/apple-cxx/c++"
  run_build_script aarch64-apple-darwin "$out" PATH="$work/apple-cxx:$PATH" ||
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
  # A good build watches the source folders and the script's modules, not each file.
  local output
  output=$(ls -t "$targets"/cross/debug/build/mishapkit_impl-*/output 2>/dev/null | head -1)
  if [ -n "$output" ]; then
    [ "$(grep -c 'rerun-if-changed' "$output")" -eq 6 ] && grep -qx "cargo:rerun-if-changed=build" "$output" && grep -qx "cargo:rerun-if-changed=$root/base" "$output" && grep -qx "cargo:rerun-if-changed=$root/syntax" "$output" ||
      problem "watched files: $(grep rerun-if-changed "$output" | tr '\n' ' ')" || return
  fi
  echo "  ${#cases[@]} kinds of failure named on the first line; $lines lines for a failed compile, full log kept"
}

CHECKS=(packages msvc discovery vsarch apple tools mingw portable hosts jobserver tokens clang libcxx cross failures)
# `scripts/platforms.sh vsarch tokens` runs those checks only (after packages).
[ $# -gt 0 ] && CHECKS=(packages "$@")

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
