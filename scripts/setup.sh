# Shared by scripts/demo.sh and scripts/test.sh (sourced, not run).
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

# The C++ build: Ninja when it is there, Make otherwise.
cmake_configure() {
  local dir=$1
  shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  # A build folder made with another generator cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] && [ ${#generator[@]} -gt 0 ] && ! grep -q 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}

# Parallel jobs for the C++ build.
build_jobs() {
  nproc 2>/dev/null || echo 2
}
