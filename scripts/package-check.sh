#!/usr/bin/env bash
# Checks that both packages are ready to publish, without a registry:
#
#   1. `cargo package --workspace`, offline, with its verification: each
#      package is unpacked and built on its own, the companion against the
#      packaged derive (cargo puts the packages of the workspace in a local
#      registry of its own for that);
#   2. each .crate file ships its README and both license texts, the
#      companion's copies of the license texts match the repository's, and
#      the derive ships its own README rather than the repository's;
#   3. a small user crate, outside the workspace, is built offline against
#      the unpacked packages (path dependencies onto them) and run: its
#      derives must print what they should.
#
# Writes only under target/ (target/package for cargo, target/package-check
# for the rest). Run from anywhere: scripts/package-check.sh. Exits non-zero
# on the first failure, saying which step failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# cargo's output goes under target/ here, whatever the caller's
# CARGO_TARGET_DIR says, so that the .crate files are where this looks.
export CARGO_TARGET_DIR=$PWD/target
work=target/package-check
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' Cargo.toml | head -n 1)
if [ -z "$version" ]; then
  echo "package-check: no version in Cargo.toml" >&2
  exit 1
fi

fail() {
  echo "package-check: $*" >&2
  exit 1
}

step() {
  echo "package-check: $*"
}

step "cargo package --workspace (offline, verified)"
# --allow-dirty: the check is of the files as they are in the checkout,
# committed or not; the verification still runs.
cargo package --workspace --offline --allow-dirty --quiet ||
  fail "cargo package --workspace failed"

for copy in LICENSE-MIT LICENSE-APACHE; do
  cmp -s "$copy" "mishapkit/$copy" || fail "mishapkit/$copy is not a copy of $copy"
done

# name, then the files its .crate must hold besides the sources.
check_contents() {
  local name=$1
  shift
  local crate=target/package/$name-$version.crate
  [ -f "$crate" ] || fail "no $crate"
  local listing
  listing=$(tar -tzf "$crate") || fail "cannot list $crate"
  local file
  for file in "$@"; do
    grep -qx "$name-$version/$file" <<<"$listing" || fail "$crate lacks $file"
  done
}

step "contents of the .crate files"
check_contents mishapkit_impl Cargo.toml README-package.md LICENSE-MIT LICENSE-APACHE build.rs src/lib.rs
check_contents mishapkit Cargo.toml README.md LICENSE-MIT LICENSE-APACHE src/lib.rs src/report.rs
if tar -tzf "target/package/mishapkit_impl-$version.crate" | grep -qx "mishapkit_impl-$version/README.md"; then
  fail "the derive's package ships the repository's README.md"
fi

step "a user crate built offline against the unpacked packages"
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/user/src"
for name in mishapkit_impl mishapkit; do
  tar -xzf "target/package/$name-$version.crate" -C "$work/unpacked" ||
    fail "cannot unpack $name-$version.crate"
done

# The unpacked companion names the derive by version only, as a registry
# would hold it; the patch points that at the unpacked derive. The empty
# [workspace] keeps the crate out of the repository's workspace.
cat >"$work/user/Cargo.toml" <<EOF
[package]
name = "package-check-user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishapkit = { path = "../unpacked/mishapkit-$version" }

[patch.crates-io]
mishapkit_impl = { path = "../unpacked/mishapkit_impl-$version" }

[workspace]
EOF

cat >"$work/user/src/main.rs" <<'EOF'
use mishapkit::{DynReport, Error, Report};

#[derive(Error, Debug)]
#[error("cannot parse port {text:?}")]
pub struct PortError {
    text: String,
    #[source]
    cause: std::num::ParseIntError,
}

#[derive(Error, Debug)]
pub enum AppError {
    #[error("bad configuration")]
    Config(#[from] PortError),
    #[error(transparent)]
    Io(#[from] std::io::Error),
}

fn port(text: &str) -> Result<u16, AppError> {
    let port = text.parse().map_err(|cause| PortError {
        text: text.to_string(),
        cause,
    })?;
    Ok(port)
}

fn main() -> Result<(), DynReport> {
    let error = port("http").unwrap_err();
    println!("{}", Report::new(error));
    println!("{}", AppError::from(std::io::Error::other("disk on fire")));
    println!("port {}", port("8080")?);
    Ok(())
}
EOF

expected='bad configuration: cannot parse port "http": invalid digit found in string
disk on fire
port 8080'
actual=$(cargo run --quiet --offline \
  --manifest-path "$work/user/Cargo.toml" \
  --target-dir "$work/target") ||
  fail "the user crate did not build or run (see above)"
if [ "$actual" != "$expected" ]; then
  printf 'package-check: the user crate printed\n%s\ninstead of\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
step "ok: both packages build from their .crate files, and the derive works from them"
