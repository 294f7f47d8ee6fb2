//! `#![no_std]` crates on mishapkit's `core-error` feature, built by cargo as
//! a user's workspace would build them. The features of this workspace stay
//! the defaults, so the fixture is a workspace of its own, whose manifests
//! are written under the target directory and whose sources are in
//! `tests/no_std/`:
//! - `core_errors`: `#![no_std]`, on `core-error` without `std`;
//! - `std_errors`: a std library on the default features that uses
//!   `core_errors`, so that a build of both unifies the two feature sets;
//!   its tests check how both crates' errors behave;
//! - `core_misuse`: `#![no_std]`, with backtrace fields and a derive error,
//!   which must fail with the derive's own messages.
//!
//! Every build shares one target directory, `mishapkit-no-std` beside the
//! one these tests were built in (the derive gets the same features in each,
//! so its C++ core is compiled once). The builds with backtrace fields run
//! with `RUSTC_BOOTSTRAP=1`, as `provide` is unstable; the check of the
//! `no_std` crate alone runs without it, as on a stable compiler.
#![deny(warnings)]

use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::OnceLock;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");

// This workspace's clippy settings; the fixture's sources deny warnings.
const LINTS: [&str; 5] = ["--", "-D", "clippy::all", "-D", "clippy::pedantic"];

#[test]
fn no_std_crates() {
    let fixture = Fixture::write();

    // Both together: the derive names core's paths in the std crate too, and
    // the companion has `std`, so the std crate's backtraces work.
    let both = [
        "-p",
        "core_errors",
        "-p",
        "std_errors",
        "--features",
        "std_errors/backtrace",
    ];
    if has_clippy() {
        let linted = fixture.cargo(&[&["clippy", "--all-targets"], &both[..], &LINTS].concat());
        assert_success(&linted, "linting core_errors with std_errors");
    }
    let built = fixture.cargo(&[&["test"], &both[..]].concat());
    assert_success(&built, "testing core_errors with std_errors");
    let ran = String::from_utf8_lossy(&built.stdout);
    assert!(
        ran.contains("test result: ok. 4 passed"),
        "std_errors ran other tests than its four:\n{ran}"
    );

    // The no_std crate alone, so the companion is built without `std`, and
    // as on a stable compiler; linted like this workspace when clippy is
    // installed.
    let mut check = vec!["check", "-p", "core_errors", "--message-format=json"];
    if has_clippy() {
        check[0] = "clippy";
        check.extend(LINTS);
    }
    let checked = fixture.cargo_stable(&check);
    assert_success(&checked, "checking core_errors alone");
    let companion = Path::new(MANIFEST_DIR).join("src").join("lib.rs");
    let src_path = format!("\"src_path\":\"{}\"", companion.display());
    let stdout = String::from_utf8_lossy(&checked.stdout);
    let features: Vec<&str> = stdout
        .lines()
        .filter(|line| {
            line.contains("\"reason\":\"compiler-artifact\"") && line.contains(&src_path)
        })
        .map(features_of)
        .collect();
    assert_eq!(
        features,
        ["\"core-error\""],
        "the companion, built once for core_errors alone, with `core-error` only"
    );
}

// The feature list of one of cargo's JSON messages, as written there.
fn features_of(message: &str) -> &str {
    const KEY: &str = "\"features\":[";
    message.find(KEY).map_or("", |start| {
        let list = &message[start + KEY.len()..];
        &list[..list.find(']').unwrap_or(list.len())]
    })
}

#[test]
fn no_std_misuse() {
    const NEEDS_STD: &str = "error[E0277]: backtrace fields need std, \
                             and mishapkit is built without its `std` feature";
    let fixture = Fixture::write();
    let failed = fixture.cargo(&["check", "-p", "core_misuse", "--features", "nightly"]);
    let stderr = String::from_utf8_lossy(&failed.stderr);
    assert!(!failed.status.success(), "core_misuse compiled:\n{stderr}");
    let errors: Vec<&str> = stderr
        .lines()
        .filter(|line| line.starts_with("error"))
        .filter(|line| !line.starts_with("error: could not compile"))
        .collect();
    assert_eq!(
        errors,
        [
            "error: missing #[error(\"...\")] display attribute",
            NEEDS_STD,
            NEEDS_STD,
        ],
        "{stderr}"
    );
    // One for each derive with a backtrace (rustc shows an error repeated at
    // one span once: the enum both provides and captures), pointing at the
    // derive and saying why.
    for expected in [
        "core_misuse.rs:14:10",
        "core_misuse.rs:21:10",
        "this derive captures or provides a backtrace",
        "core has no backtrace type: a `#![no_std]` crate cannot hold a backtrace field",
    ] {
        assert!(stderr.contains(expected), "no {expected:?} in:\n{stderr}");
    }
}

struct Fixture {
    root: PathBuf,
    target_dir: PathBuf,
}

impl Fixture {
    // The manifests, written once per run of these tests (left alone when
    // unchanged, so cargo's fingerprints hold).
    fn write() -> &'static Fixture {
        static WRITTEN: OnceLock<Fixture> = OnceLock::new();
        WRITTEN.get_or_init(Fixture::write_manifests)
    }

    fn write_manifests() -> Fixture {
        let tmp = Path::new(env!("CARGO_TARGET_TMPDIR"));
        let target_dir = tmp.parent().unwrap_or(tmp).join("mishapkit-no-std");
        let root = target_dir.join("fixture");
        let sources = Path::new(MANIFEST_DIR).join("tests").join("no_std");
        let companion = toml_path(Path::new(MANIFEST_DIR));
        let no_std_dependency = format!(
            "mishapkit = {{ path = {companion}, default-features = false, features = [\"core-error\"] }}"
        );
        let members: [(&str, String, &str); 3] = [
            ("core_errors", no_std_dependency.clone(), ""),
            (
                "std_errors",
                format!(
                    "mishapkit = {{ path = {companion} }}\ncore_errors = {{ path = \"../core_errors\" }}"
                ),
                "backtrace = []",
            ),
            ("core_misuse", no_std_dependency, "nightly = []"),
        ];
        write_file(
            &root.join("Cargo.toml"),
            "[workspace]\nmembers = [\"core_errors\", \"std_errors\", \"core_misuse\"]\nresolver = \"2\"\n",
        );
        for (name, dependencies, features) in members {
            let source = toml_path(&sources.join(format!("{name}.rs")));
            let mut manifest = String::new();
            let _ = write!(
                manifest,
                "[package]\nname = \"{name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
                 [lib]\npath = {source}\ntest = {test}\ndoctest = false\n\n\
                 [dependencies]\n{dependencies}\n\n[features]\n{features}\n",
                test = name == "std_errors",
            );
            write_file(&root.join(name).join("Cargo.toml"), &manifest);
        }
        Fixture { root, target_dir }
    }

    fn command(&self, args: &[&str]) -> Command {
        let mut cargo = Command::new(cargo_program());
        cargo
            .args(args.iter().take_while(|&&arg| arg != "--"))
            .args(["--offline", "--color=never", "--manifest-path"])
            .arg(self.root.join("Cargo.toml"))
            .arg("--target-dir")
            .arg(&self.target_dir)
            .args(args.iter().skip_while(|&&arg| arg != "--"))
            .stdin(Stdio::null());
        cargo
    }

    fn cargo(&self, args: &[&str]) -> Output {
        self.command(args)
            .env("RUSTC_BOOTSTRAP", "1")
            .output()
            .unwrap_or_else(|e| panic!("cannot run cargo: {e}"))
    }

    fn cargo_stable(&self, args: &[&str]) -> Output {
        self.command(args)
            .env_remove("RUSTC_BOOTSTRAP")
            .output()
            .unwrap_or_else(|e| panic!("cannot run cargo: {e}"))
    }
}

fn cargo_program() -> OsString {
    env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"))
}

fn has_clippy() -> bool {
    Command::new(cargo_program())
        .args(["clippy", "--version"])
        .stdin(Stdio::null())
        .output()
        .is_ok_and(|output| output.status.success())
}

fn assert_success(output: &Output, what: &str) {
    assert!(
        output.status.success(),
        "{what} failed with {}:\n{}",
        output.status,
        String::from_utf8_lossy(&output.stderr)
    );
}

// A path as a TOML basic string.
fn toml_path(path: &Path) -> String {
    let mut quoted = String::from("\"");
    for c in path.display().to_string().chars() {
        match c {
            '"' | '\\' => {
                quoted.push('\\');
                quoted.push(c);
            }
            c => quoted.push(c),
        }
    }
    quoted.push('"');
    quoted
}

fn write_file(path: &Path, text: &str) {
    if fs::read_to_string(path).is_ok_and(|old| old == text) {
        return;
    }
    if let Some(dir) = path.parent() {
        fs::create_dir_all(dir).unwrap_or_else(|e| panic!("{}: {e}", dir.display()));
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
}
