// Finds out whether the compiler offers `std::error::Request` (the unstable
// generic member access of errors) and, if so, turns on the cfg under which
// the companion enables that feature and defines `MishapkitProvide`.
//
// The test is a real compilation of a small library with the same rustc and
// flags cargo uses for this crate, because a version number cannot tell a
// nightly from a stable compiler run with RUSTC_BOOTSTRAP=1, nor see a
// `-Zallow-features` list in RUSTFLAGS.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

// Everything the companion and the generated code use of the feature:
// `Error::provide`, `Request::provide_ref` and `request_ref`.
const PROBE: &str = r#"
#![feature(error_generic_member_access)]

use std::error::{Error, Request};
use std::fmt::{self, Debug, Display, Formatter};

pub struct Probe;

impl Debug for Probe {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        f.write_str("Probe")
    }
}

impl Display for Probe {
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        f.write_str("probe")
    }
}

impl Error for Probe {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Probe>(self);
    }
}

pub fn forward<'a>(error: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    error.provide(request);
}

pub fn ask<'a>(error: &'a (dyn Error + 'static)) -> Option<&'a Probe> {
    std::error::request_ref::<Probe>(error)
}
"#;

const CFG: &str = "error_generic_member_access";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg({CFG})");
    if compiler_offers_request() {
        println!("cargo:rustc-cfg={CFG}");
    }
}

fn compiler_offers_request() -> bool {
    let Some(out_dir) = env::var_os("OUT_DIR").map(PathBuf::from) else {
        return false;
    };
    let source = out_dir.join("probe_request.rs");
    if fs::write(&source, PROBE).is_err() {
        return false;
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let mut command = Command::new(rustc);
    command
        .arg("--edition=2021")
        .arg("--crate-type=lib")
        .arg("--crate-name=mishapkit_probe")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("-o")
        .arg(out_dir.join("libmishapkit_probe.rmeta"))
        .arg(&source);
    if let (Some(target), Some(host)) = (env::var_os("TARGET"), env::var_os("HOST")) {
        if target != host {
            command.arg("--target").arg(target);
        }
    }
    // Flags cargo passes to rustc (one per 0x1f-separated item) can change
    // which features are allowed, so the probe sees them too.
    if let Some(flags) = env::var("CARGO_ENCODED_RUSTFLAGS")
        .ok()
        .filter(|f| !f.is_empty())
    {
        command.args(flags.split('\u{1f}'));
    }
    command
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|status| status.success())
}
