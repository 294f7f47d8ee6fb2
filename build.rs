//! Compiles the C++ core with the host's C++ compiler and links it into the
//! proc-macro. Users pay for this on every clean build, so the sources are
//! compiled as a few unity batches (one per job cargo grants) instead of one
//! compiler run per file.
//!
//! Two compiler dialects are spoken: GNU (g++, clang++, MinGW) and MSVC
//! (cl.exe, clang-cl). A proc macro runs on the host, so every choice here is
//! made for the host, whatever `--target` the user's build has.
//!
//! The script needs nothing but what cargo gives it, so tests run it
//! directly: compiled with `rustc`, run with `TARGET`, `OUT_DIR` and the
//! compiler variables set (scripts/platforms.sh), and its modules' unit
//! tests with `rustc --test` (scripts/build-script-tests.sh).
//!
//! A build script runs on the host it is compiled for, which is the host
//! the proc macro is for, so what only other hosts need (the MSVC dialect
//! and Visual Studio, the Apple and BSD flags) is left out of it elsewhere:
//! every clean build compiles this script. `--cfg mishapkit_all_hosts`
//! compiles it all in, for the tests that run it for every host here
//! (cargo does not know that cfg, hence the allow).
#![allow(unexpected_cfgs)]
// Index loops: `enumerate` adds 150 lines of LLVM IR to the script.
#![allow(clippy::needless_range_loop)]

#[path = "build/archive.rs"]
mod archive;
#[path = "build/compile.rs"]
mod compile;
#[path = "build/compiler.rs"]
mod compiler;
#[path = "build/flags.rs"]
mod flags;
#[path = "build/jobserver.rs"]
mod jobserver;
#[path = "build/report.rs"]
mod report;
#[cfg(any(
    target_vendor = "apple",
    target_os = "freebsd",
    target_os = "openbsd",
    target_os = "netbsd",
    target_os = "dragonfly",
    mishapkit_all_hosts
))]
#[path = "build/retarget.rs"]
mod retarget;
#[path = "build/runtime.rs"]
mod runtime;
#[path = "build/text.rs"]
mod text;
#[path = "build/unity.rs"]
mod unity;
#[path = "build/vars.rs"]
mod vars;
#[path = "build/visual_studio.rs"]
mod visual_studio;

use compile::Failure;
use report::fail;
use std::fmt::Write as _;
use std::io::Write as _;
use std::time::Instant;
use text::{cat, has, show};

/// The tool variables, each read in its host forms (`vars::forms`).
const TOOL_VARS: &[&str] = &["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"];

/// The other variables every host reads.
const OWN_VARS: &[&str] = &[
    "CC_SHELL_ESCAPED_FLAGS",
    "MISHAPKIT_BUILD_TIMING",
    "MISHAPKIT_UNITY",
];

fn main() {
    // Leaked: they live as long as the script, and without their drops
    // every call below unwinds through less cleanup code (7 M instructions
    // of rustc's compile of the script).
    let root: &str = vars::required("CARGO_MANIFEST_DIR").leak();
    let out_dir: &str = vars::required("OUT_DIR").leak();
    // A proc macro is built for the host: cargo gives its build script the
    // host triple as TARGET, also in a cross build.
    let target: &str = match vars::var("TARGET") {
        Some(target) => target,
        None => vars::var("HOST").unwrap_or_default(),
    }
    .leak();

    let sources = unity::read_sources(root);
    // Cargo directives, printed only once the build has succeeded: a failed
    // build script always runs again, and a failure's output then starts
    // with what went wrong rather than with the list of watched files.
    let mut out = watch(root, &sources, target);

    let mut compiler = compiler::find(target);
    let preferred = compiler.version_run.is_some();
    let mut flags = flags::compile_flags(&mut compiler, root, target);
    let mut jobs = 1;
    if let Some(n) = vars::var("NUM_JOBS") {
        match text::number(&n) {
            Some(n) if n > 0 => jobs = n,
            _ => {}
        }
    }
    let units = if vars::is_set_to("MISHAPKIT_UNITY", "0") {
        let mut units = Vec::new();
        for source in &sources {
            units.push(cat(&[root, "/", source]));
        }
        units
    } else {
        unity::write_batches(root, &sources, out_dir, jobs)
    };

    let started = Instant::now();
    let mut result = compile::compile_all(&compiler, &flags, &units, out_dir, jobs);
    // The preferred clang++ was taken unchecked. A failure with it is
    // reported as it is only if it was a fit choice; otherwise the usual
    // order applies, as if it had never been considered.
    if preferred {
        let fit = compiler::learn_version(&mut compiler);
        if result.is_err() && !fit {
            compiler = compiler::first_on_path(&["c++", "g++", "clang++"]);
            flags = flags::compile_flags(&mut compiler, root, target);
            result = compile::compile_all(&compiler, &flags, &units, out_dir, jobs);
        }
    }
    let objects = match result {
        Ok(objects) => objects,
        Err(Failure::Compile(runs)) => report::compile_failure(&compiler, &runs, out_dir),
        Err(Failure::NoObject(object, command)) => report::no_object(&compiler, &object, &command),
        Err(Failure::Start(message)) => fail(&message),
    };
    let compile_time = started.elapsed();
    archive::archive(&compiler, &objects, out_dir, target);

    if vars::is_set_to("MISHAPKIT_BUILD_TIMING", "1") {
        let _ = write!(
            out,
            "cargo:warning=mishapkit_impl: C++ compile {:.3} s ({}, {} units, {jobs} jobs,",
            compile_time.as_secs_f64(),
            compiler::describe(&compiler),
            units.len(),
        );
        // A loop: `join` adds 1,000 lines of LLVM IR to the script.
        for flag in &flags {
            out.push(' ');
            out.push_str(flag);
        }
        out.push_str(")\n");
    }
    let kind = if archive::whole_archive(target) {
        "static:+whole-archive"
    } else {
        "static"
    };
    directive(&mut out, "rustc-link-search=native=", out_dir);
    directive(
        &mut out,
        "rustc-link-lib=",
        &cat(&[kind, "=", archive::LIB]),
    );
    if let Some(runtime) = runtime::cxx_runtime(target) {
        directive(&mut out, "rustc-link-lib=dylib=", &runtime);
    }
    if let Err(e) = std::io::stdout().write_all(out.as_bytes()) {
        fail(&cat(&["cannot write cargo's directives: ", &show(&e)]));
    }
}

/// The `rerun-if` directives: the sources' folders and every variable read.
fn watch(root: &str, sources: &[String], target: &str) -> String {
    let mut out = String::new();
    directive(&mut out, "rerun-if-changed=", "build.rs");
    // The script's own modules: a changed module must run it again too.
    directive(&mut out, "rerun-if-changed=", "build");
    directive(&mut out, "rerun-if-changed=", "core-sources.txt");
    for folder in unity::watched(sources) {
        directive(&mut out, "rerun-if-changed=", &cat(&[root, "/", folder]));
    }
    for name in TOOL_VARS {
        for form in &vars::forms(name, target) {
            directive(&mut out, "rerun-if-env-changed=", form);
        }
    }
    // The variables only some hosts read.
    let mut own: &[&str] = &[];
    if has(target, "apple") {
        own = &["MACOSX_DEPLOYMENT_TARGET"];
    }
    if compiler::is_msvc_target(target) {
        own = visual_studio::VARS;
    }
    for name in OWN_VARS {
        directive(&mut out, "rerun-if-env-changed=", name);
    }
    for name in own {
        directive(&mut out, "rerun-if-env-changed=", name);
    }
    out
}

/// `cargo:KEY=VALUE` on a line of its own, `key` with its `=`.
fn directive(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    out.push_str(value);
    out.push('\n');
}
