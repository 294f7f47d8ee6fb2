# shellcheck shell=bash
# Shared by the scripts under scripts/ (sourced, not run).
# ensure_packages PKG...: installs the Debian packages that are missing when
# running as root; otherwise names them and returns 1.

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages (not root, not installing): ${missing[*]}" >&2
    echo "  install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# need_commands SPEC...: SPEC is CMD=PKG or CMD|CMD...=PKG; the Debian
# package PKG is installed (as ensure_packages does) when none of the
# commands is on PATH. Asking for commands, not packages, lets a machine
# that has the tools some other way (another distribution, clang for g++)
# go on without apt.
need_commands() {
  local spec cmd found cmds=() packages=()
  for spec in "$@"; do
    found=
    IFS='|' read -ra cmds <<<"${spec%%=*}"
    for cmd in "${cmds[@]}"; do
      if command -v "$cmd" >/dev/null 2>&1; then
        found=1
        break
      fi
    done
    [ -n "$found" ] || packages+=("${spec#*=}")
  done
  [ ${#packages[@]} -eq 0 ] || ensure_packages "${packages[@]}"
}

# The C++ build: Ninja when it is there, Make otherwise.
# MISHAPKIT_REQUIRE_GTEST=ON (scripts/test.sh sets it) makes a missing
# GoogleTest a configure error instead of a note, so that a test run can
# not pass without the unit tests.
cmake_configure() {
  local dir=$1
  shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  # A build folder made with another generator cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] && [ ${#generator[@]} -gt 0 ] && ! grep -q 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" "${generator[@]}" -DMISHAPKIT_REQUIRE_GTEST="${MISHAPKIT_REQUIRE_GTEST:-OFF}" "$@"
}

# Parallel jobs for the C++ build: JOBS when set (on a shared machine),
# otherwise one per processor.
build_jobs() {
  if [ -n "${JOBS:-}" ]; then
    echo "$JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}

# Progress lines of passing steps (ninja's, CTest's, cargo test's): they never
# say why something failed, and in a long log they hide what does.
PROGRESS_LINES='^\[[0-9]+/[0-9]+\] |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^test .* \.\.\. ok$'

# The lines where compilers, test runners and rustfmt (a diff) report a failure.
FAILURE_MARKS='^Diff in |(^|[[:space:]])(error|ERROR)(\[E[0-9]+\])?:|CMake Error|FAILED|\*\*\*Failed|: Failure$|panicked at|^failures:|Sanitizer|runtime error:'

# strip_escapes: the input without terminal escape sequences (colours,
# cursor moves, titles) and carriage returns, which a log read in an editor
# or a CI page shows as noise.
strip_escapes() {
  sed -E -e 's#\x1b\[[0-?]*[ -/]*[@-~]##g' -e 's#\x1b\][^\x07\x1b]*(\x07|\x1b\\)##g' \
    -e 's#\x1b[()*+][0-9A-Za-z]##g' -e 's#\x1b[@-_]##g' -e 's#\r$##' -e 's#.*\r##'
}

# FAILURE_EXCERPT_LINES bounds what show_failure prints, its notes included;
# lines longer than FAILURE_LINE_CHARS are cut.
FAILURE_EXCERPT_LINES=30
FAILURE_LINE_CHARS=240

# show_failure LOG: the part of a failed command's log worth reading first,
# in at most FAILURE_EXCERPT_LINES lines: without escape codes and the
# progress lines of what passed, the first error with a few lines before it,
# and the end, where runners put their summary; short logs are shown whole.
# The whole log stays in LOG.
show_failure() {
  local log=$1
  local kept total first from head tail=8 limit=$FAILURE_EXCERPT_LINES
  kept=$(mktemp)
  strip_escapes <"$log" | grep -v -E "$PROGRESS_LINES" |
    cut -c "1-$FAILURE_LINE_CHARS" >"$kept"
  total=$(wc -l <"$kept")
  if [ "$total" -le "$limit" ]; then
    cat "$kept"
    rm -f "$kept"
    return 0
  fi
  first=$(grep -n -m 1 -E "$FAILURE_MARKS" "$kept" | cut -d: -f1)
  # Two note lines around the first part, one before the tail.
  head=$((limit - tail - 3))
  from=${first:-$total}
  from=$((from > 3 ? from - 3 : 1))
  if [ $((from + head + tail)) -ge "$total" ]; then
    # No error marked, or the first one near the end: the end alone.
    from=$((total - limit + 2))
    echo "[... $((from - 1)) lines before; the whole log is $log]"
    tail -n +"$from" "$kept"
  else
    [ "$from" -gt 1 ] && echo "[... $((from - 1)) lines before]"
    sed -n "${from},$((from + head - 1))p" "$kept"
    echo "[... $((total - from - head - tail + 1)) lines; the whole log is $log]"
    tail -n "$tail" "$kept"
  fi
  rm -f "$kept"
}
