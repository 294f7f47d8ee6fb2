//! Compiles the C++ core with the system compiler and links it into the
//! proc-macro. Users pay for this on every clean build, so the sources are
//! compiled as a few unity batches (one per job cargo grants) instead of one
//! compiler run per file: most of a C++ compile is reading standard headers.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command};
use std::time::Instant;

const LIB: &str = "mishapkit_core";

fn main() {
    let root = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var("OUT_DIR").expect("OUT_DIR"));
    let target = env::var("TARGET").unwrap_or_default();

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core-sources.txt");
    for dir in ["syntax", "src"] {
        watch_sources(&root.join(dir));
    }
    for var in ["MISHAPKIT_BUILD_TIMING", "MISHAPKIT_UNITY", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let sources = read_source_list(&root);
    for source in &sources {
        println!("cargo:rerun-if-changed={}", root.join(source).display());
    }
    let (compiler, mut flags, version) = find_compiler(&target);
    // GCC from 12 on can drop std::move and std::forward calls in the front
    // end; without it, unoptimised code gets one function per moved type.
    if gcc_major(&version).is_some_and(|major| major >= 12) {
        flags.push("-ffold-simple-inlines".into());
    }
    flags.extend([
        "-std=c++20".into(),
        "-fPIC".into(),
        format!("-I{}", root.display()),
    ]);
    flags.push(opt_flag().into());
    // Line tables only: backtraces and debuggers get file and line at no
    // measurable cost, where full debug info (-g) makes the build ~12% slower.
    if env::var("DEBUG").is_ok_and(|d| d != "false" && d != "0") {
        flags.push("-g1".into());
    }
    flags.extend(split(&target_env("CXXFLAGS", &target).unwrap_or_default()));

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .unwrap_or(1usize)
        .max(1);
    let units = if env::var("MISHAPKIT_UNITY").as_deref() == Ok("0") {
        sources.iter().map(|s| root.join(s)).collect()
    } else {
        write_batches(&root, &sources, &out_dir, jobs)
    };

    let started = Instant::now();
    let objects = compile_all(&compiler, &flags, &units, &out_dir, jobs);
    let compile_time = started.elapsed();
    archive(&objects, &out_dir, &target);

    if env::var("MISHAPKIT_BUILD_TIMING").as_deref() == Ok("1") {
        println!(
            "cargo:warning=mishapkit_impl: C++ compile {:.3} s ({} units, {} jobs, {})",
            compile_time.as_secs_f64(),
            units.len(),
            jobs,
            flags.join(" ")
        );
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={LIB}");
    if let Some(runtime) = cxx_runtime(&target) {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
}

fn watch_sources(dir: &Path) {
    let Ok(entries) = fs::read_dir(dir) else {
        return;
    };
    let mut paths: Vec<PathBuf> = entries.filter_map(|e| e.ok().map(|e| e.path())).collect();
    paths.sort();
    for path in paths {
        if matches!(path.extension().and_then(|e| e.to_str()), Some("cpp" | "h")) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
}

fn read_source_list(root: &Path) -> Vec<String> {
    let list = root.join("core-sources.txt");
    let text = fs::read_to_string(&list)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", list.display())));
    text.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#'))
        .map(String::from)
        .collect()
}

/// A variable in the forms cargo users set for cross builds, most specific
/// first: `CXX_x86_64-unknown-linux-gnu`, `CXX_x86_64_unknown_linux_gnu`,
/// `HOST_CXX` (a proc-macro always runs on the host), `CXX`.
fn target_env(name: &str, target: &str) -> Option<String> {
    let names = [
        format!("{name}_{target}"),
        format!("{name}_{}", target.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ];
    for var in &names {
        println!("cargo:rerun-if-env-changed={var}");
    }
    names
        .iter()
        .find_map(|var| env::var(var).ok().filter(|v| !v.trim().is_empty()))
}

fn split(s: &str) -> Vec<String> {
    s.split_whitespace().map(String::from).collect()
}

/// The compiler program, the leading arguments it was given with
/// (`CXX="ccache g++"`), and what it says of its version.
fn find_compiler(target: &str) -> (String, Vec<String>, String) {
    if let Some(cxx) = target_env("CXX", target) {
        let mut words = split(&cxx);
        let program = words.remove(0);
        if let Some(version) = run_version(&program, &words) {
            return (program, words, version);
        }
        fail(&format!(
            "the C++ compiler `{cxx}` (from CXX) does not run; fix or unset CXX"
        ));
    }
    for candidate in ["c++", "g++", "clang++"] {
        if let Some(version) = run_version(candidate, &[]) {
            return (candidate.into(), Vec::new(), version);
        }
    }
    fail(
        "no C++ compiler found: tried `c++`, `g++` and `clang++` (with --version).\n\
         Install one (on Debian: apt-get install g++) or set CXX to a C++20 compiler, \
         e.g. CXX=/usr/bin/clang++ cargo build",
    )
}

/// The first line of `program --version`, if it runs and succeeds.
fn run_version(program: &str, args: &[String]) -> Option<String> {
    let output = Command::new(program)
        .args(args)
        .arg("--version")
        .output()
        .ok()?;
    output.status.success().then(|| {
        let text = String::from_utf8_lossy(&output.stdout);
        text.lines().next().unwrap_or_default().to_string()
    })
}

/// GCC's major version from its version line (`g++ (Debian 12.2.0-14) 12.2.0`);
/// nothing for clang or a line of another shape.
fn gcc_major(version: &str) -> Option<u32> {
    if version.contains("clang") {
        return None;
    }
    let last = version.split_whitespace().last()?;
    last.split('.').next()?.parse().ok()
}

fn opt_flag() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "-O1",
        Ok("2") => "-O2",
        Ok("3") => "-O3",
        Ok("s" | "z") => "-Os",
        _ => "-O0",
    }
}

/// What each core source adds to a unity batch, in tens of millions of
/// instructions of g++ at -O0 -g1: the instructions to compile all sources as
/// one file, less those to compile all but this one (so the headers and the
/// template instances every batch needs anyway are left out). File size says
/// little: a short file that instantiates containers of syntax nodes costs
/// more than a long one of plain functions. Re-measure when a file changes
/// much; a file not listed is estimated from its size.
const UNITY_COST: &[(&str, u64)] = &[
    ("syntax/parse.cpp", 147),
    ("src/fmt.cpp", 49),
    ("syntax/lexer.cpp", 43),
    ("src/ast.cpp", 38),
    ("src/attr.cpp", 33),
    ("src/expand_helpers.cpp", 30),
    ("src/expand_enum.cpp", 30),
    ("syntax/print.cpp", 25),
    ("src/generics.cpp", 23),
    ("src/bridge.cpp", 22),
    ("syntax/literal.cpp", 19),
    ("src/valid.cpp", 17),
    ("src/expand_struct.cpp", 16),
    ("syntax/str.cpp", 11),
    ("src/prop.cpp", 7),
    ("src/expand.cpp", 7),
    ("syntax/quote.cpp", 5),
    ("syntax/impl_generics.cpp", 5),
    ("src/lib.cpp", 5),
    ("syntax/diagnostic.cpp", 4),
    ("src/span.cpp", 1),
];

fn unity_cost(root: &Path, source: &str) -> u64 {
    UNITY_COST
        .iter()
        .find(|(name, _)| *name == source)
        .map_or_else(
            || fs::metadata(root.join(source)).map_or(0, |m| m.len() / 300),
            |(_, cost)| *cost,
        )
}

/// Spreads the sources over `jobs` generated files that #include them,
/// balancing by compile cost so the batches finish together.
fn write_batches(root: &Path, sources: &[String], out_dir: &Path, jobs: usize) -> Vec<PathBuf> {
    let count = jobs.min(sources.len()).max(1);
    let mut costed: Vec<(u64, &String)> =
        sources.iter().map(|s| (unity_cost(root, s), s)).collect();
    costed.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut batches: Vec<(u64, Vec<&String>)> = vec![(0, Vec::new()); count];
    for (cost, source) in costed {
        let lightest = batches.iter_mut().min_by_key(|b| b.0).unwrap();
        lightest.0 += cost;
        lightest.1.push(source);
    }
    let mut units = Vec::new();
    for (i, (_, members)) in batches.iter().enumerate() {
        let mut text = String::from("// Generated by build.rs: one unity batch of the core.\n");
        for source in members {
            let _ = writeln!(text, "#include \"{}\"", root.join(source).display());
        }
        let path = out_dir.join(format!("unity_{i}.cpp"));
        if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
            fs::write(&path, text).unwrap_or_else(|e| fail(&format!("cannot write batch: {e}")));
        }
        units.push(path);
    }
    units
}

/// Compiles the units, `jobs` at a time; stops the build at the first
/// failure with the compiler's own messages. Each compiler writes its
/// messages to a file beside its object, so no threads are needed to drain
/// pipes (and build.rs itself stays quick to compile).
fn compile_all(
    compiler: &str,
    flags: &[String],
    units: &[PathBuf],
    out_dir: &Path,
    jobs: usize,
) -> Vec<PathBuf> {
    let mut objects = Vec::new();
    let mut running: Vec<(Child, Command, PathBuf)> = Vec::new();
    let mut failures = String::new();
    for (i, unit) in units.iter().enumerate() {
        if running.len() >= jobs {
            let (child, command, log) = running.remove(0);
            finish(child, &command, &log, &mut failures);
        }
        let object = out_dir.join(format!("unit_{i:02}.o"));
        let log = out_dir.join(format!("unit_{i:02}.log"));
        let mut command = Command::new(compiler);
        command
            .args(flags)
            .arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(&object);
        match fs::File::create(&log).and_then(|file| {
            command.stdout(file.try_clone()?).stderr(file);
            command.spawn()
        }) {
            Ok(child) => running.push((child, command, log)),
            Err(e) => {
                let _ = writeln!(failures, "cannot run {command:?}: {e}");
            }
        }
        objects.push(object);
    }
    for (child, command, log) in running {
        finish(child, &command, &log, &mut failures);
    }
    if !failures.is_empty() {
        fail(&failures);
    }
    objects
}

fn finish(mut child: Child, command: &Command, log: &Path, failures: &mut String) {
    if !child.wait().is_ok_and(|status| status.success()) {
        let messages = fs::read_to_string(log).unwrap_or_default();
        let _ = write!(failures, "C++ compilation failed: {command:?}\n{messages}");
    }
}

fn archive(objects: &[PathBuf], out_dir: &Path, target: &str) {
    let ar = target_env("AR", target).unwrap_or_else(|| "ar".into());
    let lib = out_dir.join(format!("lib{LIB}.a"));
    // `ar r` keeps members it is not given, so start from nothing.
    let _ = fs::remove_file(&lib);
    let mut words = split(&ar);
    let program = words.remove(0);
    let mut command = Command::new(program);
    command.args(words).arg("crs").arg(&lib).args(objects);
    match command.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "archiving failed: {command:?}\n{}",
            String::from_utf8_lossy(&output.stderr)
        )),
        Err(e) => fail(&format!(
            "cannot run {command:?}: {e} (set AR to an archiver)"
        )),
    }
}

/// The C++ standard library to link; `CXXSTDLIB` overrides (empty: none).
fn cxx_runtime(target: &str) -> Option<String> {
    if let Ok(lib) = env::var("CXXSTDLIB") {
        return Some(lib).filter(|l| !l.is_empty());
    }
    if target.contains("msvc") {
        None
    } else if target.contains("apple") || target.contains("bsd") {
        Some("c++".into())
    } else {
        Some("stdc++".into())
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
