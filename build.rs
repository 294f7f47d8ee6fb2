//! Compiles the C++ core with the system compiler and links it into the
//! proc-macro. Users pay for this on every clean build, so the sources are
//! compiled as a few unity batches (one per job cargo grants) instead of one
//! compiler run per file, and this script itself is written to compile
//! quickly: plain loops and strings, few generic helpers from std.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::process::{Child, Command};
use std::time::Instant;

const LIB: &str = "mishapkit_core";

fn main() {
    let root = env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR");
    let out_dir = env::var("OUT_DIR").expect("OUT_DIR");
    let target = env::var("TARGET").unwrap_or_default();

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core-sources.txt");
    watch_sources(&format!("{root}/syntax"));
    watch_sources(&format!("{root}/src"));
    for var in ["MISHAPKIT_BUILD_TIMING", "MISHAPKIT_UNITY", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let sources = read_source_list(&root);
    // Sources in the two watched folders are already listed.
    for source in &sources {
        if !source.starts_with("syntax/") && !source.starts_with("src/") {
            println!("cargo:rerun-if-changed={root}/{source}");
        }
    }
    let (compiler, mut flags, version) = find_compiler(&target);
    // GCC from 12 on can drop std::move and std::forward calls in the front
    // end; without it, unoptimised code gets one function per moved type.
    if gcc_major(&version).is_some_and(|major| major >= 12) {
        flags.push("-ffold-simple-inlines".to_string());
    }
    for flag in ["-std=c++20", "-fPIC", "-pipe", opt_flag()] {
        flags.push(flag.to_string());
    }
    flags.push(format!("-I{root}"));
    // Line tables only: backtraces and debuggers get file and line at no
    // measurable cost, where full debug info (-g) makes the build ~12% slower.
    if env::var("DEBUG").is_ok_and(|d| d != "false" && d != "0") {
        flags.push("-g1".to_string());
    }
    if let Some(extra) = target_env("CXXFLAGS", &target) {
        flags.extend(split(&extra));
    }

    let jobs = match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Ok(Ok(n)) if n > 0 => n,
        _ => 1,
    };
    let units = if env::var("MISHAPKIT_UNITY").as_deref() == Ok("0") {
        let mut units = Vec::new();
        for source in &sources {
            units.push(format!("{root}/{source}"));
        }
        units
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

    println!("cargo:rustc-link-search=native={out_dir}");
    println!("cargo:rustc-link-lib=static={LIB}");
    if let Some(runtime) = cxx_runtime(&target) {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
}

/// Every C++ source and header in `dir`, so that a new header is noticed.
fn watch_sources(dir: &str) {
    let Ok(entries) = fs::read_dir(dir) else {
        return;
    };
    for entry in entries.flatten() {
        let name = entry.file_name();
        let name = name.to_string_lossy();
        if name.ends_with(".cpp") || name.ends_with(".h") {
            println!("cargo:rerun-if-changed={dir}/{name}");
        }
    }
}

fn read_source_list(root: &str) -> Vec<String> {
    let list = format!("{root}/core-sources.txt");
    let text = match fs::read_to_string(&list) {
        Ok(text) => text,
        Err(e) => fail(&format!("cannot read {list}: {e}")),
    };
    let mut sources = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(line.to_string());
        }
    }
    sources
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
    for var in &names {
        if let Ok(value) = env::var(var) {
            if !value.trim().is_empty() {
                return Some(value);
            }
        }
    }
    None
}

fn split(s: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in s.split_whitespace() {
        words.push(word.to_string());
    }
    words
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
            return (candidate.to_string(), Vec::new(), version);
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
    let mut command = Command::new(program);
    command.args(args).arg("--version");
    let output = command.output().ok()?;
    if !output.status.success() {
        return None;
    }
    let text = String::from_utf8_lossy(&output.stdout);
    Some(text.lines().next().unwrap_or_default().to_string())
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
    // Constant tables only: the size estimate would make it the second costliest.
    ("syntax/ident_chars.cpp", 1),
];

fn unity_cost(root: &str, source: &str) -> u64 {
    for (name, cost) in UNITY_COST {
        if *name == source {
            return *cost;
        }
    }
    fs::metadata(format!("{root}/{source}")).map_or(0, |m| m.len() / 300)
}

/// Spreads the sources over `jobs` generated files that #include them,
/// balancing by compile cost so the batches finish together: each source,
/// costliest first, goes to the batch with the least so far.
fn write_batches(root: &str, sources: &[String], out_dir: &str, jobs: usize) -> Vec<String> {
    let count = jobs.min(sources.len()).max(1);
    let mut order: Vec<(u64, usize)> = Vec::new();
    for (index, source) in sources.iter().enumerate() {
        // Insertion keeps the order costliest first, ties in list order.
        let cost = unity_cost(root, source);
        let mut at = order.len();
        while at > 0 && order[at - 1].0 < cost {
            at -= 1;
        }
        order.insert(at, (cost, index));
    }
    let mut totals = vec![0u64; count];
    let mut texts =
        vec![String::from("// Generated by build.rs: one unity batch of the core.\n"); count];
    for (cost, index) in order {
        let mut lightest = 0;
        for batch in 1..count {
            if totals[batch] < totals[lightest] {
                lightest = batch;
            }
        }
        totals[lightest] += cost;
        let _ = writeln!(texts[lightest], "#include \"{root}/{}\"", sources[index]);
    }
    let mut units = Vec::new();
    for (i, text) in texts.iter().enumerate() {
        let path = format!("{out_dir}/unity_{i}.cpp");
        // Rewritten only when it changes, so the compiler's inputs keep their times.
        if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
            if let Err(e) = fs::write(&path, text) {
                fail(&format!("cannot write {path}: {e}"));
            }
        }
        units.push(path);
    }
    units
}

/// A compiler run under way: the process, its command line for messages,
/// and the file its messages go to.
struct Running {
    child: Child,
    command: String,
    log: String,
}

/// Compiles the units, `jobs` at a time; stops the build at the first
/// failure with the compiler's own messages. Each compiler writes its
/// messages to a file beside its object, so no threads are needed to drain
/// pipes.
fn compile_all(
    compiler: &str,
    flags: &[String],
    units: &[String],
    out_dir: &str,
    jobs: usize,
) -> Vec<String> {
    let mut objects = Vec::new();
    let mut running: Vec<Running> = Vec::new();
    let mut failures = String::new();
    for (i, unit) in units.iter().enumerate() {
        if running.len() >= jobs {
            finish(running.remove(0), &mut failures);
        }
        let object = format!("{out_dir}/unit_{i:02}.o");
        let log = format!("{out_dir}/unit_{i:02}.log");
        let mut command = Command::new(compiler);
        command
            .args(flags)
            .arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(&object);
        let described = format!("{command:?}");
        match spawn_logged(&mut command, &log) {
            Ok(child) => running.push(Running {
                child,
                command: described,
                log,
            }),
            Err(e) => {
                let _ = writeln!(failures, "cannot run {described}: {e}");
            }
        }
        objects.push(object);
    }
    for run in running {
        finish(run, &mut failures);
    }
    if !failures.is_empty() {
        fail(&failures);
    }
    objects
}

fn spawn_logged(command: &mut Command, log: &str) -> std::io::Result<Child> {
    let file = fs::File::create(log)?;
    command.stdout(file.try_clone()?).stderr(file);
    command.spawn()
}

fn finish(mut run: Running, failures: &mut String) {
    if !run.child.wait().is_ok_and(|status| status.success()) {
        let messages = fs::read_to_string(&run.log).unwrap_or_default();
        let _ = write!(
            failures,
            "C++ compilation failed: {}\n{messages}",
            run.command
        );
    }
}

fn archive(objects: &[String], out_dir: &str, target: &str) {
    let ar = target_env("AR", target).unwrap_or_else(|| "ar".to_string());
    let lib = format!("{out_dir}/lib{LIB}.a");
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
        return if lib.is_empty() { None } else { Some(lib) };
    }
    if target.contains("msvc") {
        None
    } else if target.contains("apple") || target.contains("bsd") {
        Some("c++".to_string())
    } else {
        Some("stdc++".to_string())
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
