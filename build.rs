//! Compiles the C++ core with the host's C++ compiler and links it into the
//! proc-macro. Users pay for this on every clean build, so the sources are
//! compiled as a few unity batches (one per job cargo grants) instead of one
//! compiler run per file, and this script itself is written to compile
//! quickly: plain loops and strings, few generic helpers from std (each
//! instance of one is code that every clean build compiles). Text is joined
//! with `cat` rather than `format!`, since each format string is a function
//! of its own to compile, and scanned with the byte loops below rather than
//! std's patterns and iterator adaptors.
//!
//! Two compiler dialects are spoken: GNU (g++, clang++, MinGW) and MSVC
//! (cl.exe, clang-cl). A proc macro runs on the host, so every choice here is
//! made for the host, whatever `--target` the user's build has.
//!
//! The script needs nothing but what cargo gives it, so tests run it
//! directly: compiled with `rustc`, run with `TARGET`, `OUT_DIR` and the
//! compiler variables set (scripts/platforms.sh does so for Windows).

// Index loops compile to less code than `iter().enumerate()`.
#![allow(clippy::needless_range_loop)]

use std::env;
use std::fs;
use std::io::{Read, Write};
use std::process::{Child, Command, Stdio};
use std::time::{Duration, Instant};

#[path = "build/wire.rs"]
mod wire;

const LIB: &str = "mishapkit_core";

/// Lines shown of the first compiler error; the full log is kept in `OUT_DIR`.
const SHOWN_LINES: usize = 40;

/// The tool variables, each read in its host forms (see `env_forms`).
const TOOL_VARS: &[&str] = &["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"];

// No derives here or below: each impl makes rustc check it against all of
// std's, which costs more than the rest of the types in this script.
enum Family {
    Gcc,
    Clang,
    AppleClang,
    Msvc,
    Unknown,
}

/// The compiler chosen, and what it needs to run.
struct Compiler {
    program: String,
    /// Leading arguments it was given with (`CXX="ccache g++"`).
    args: Vec<String>,
    /// Where it came from, for messages: a variable's name, or "PATH".
    origin: String,
    /// Whether it takes MSVC-style arguments (cl.exe, clang-cl).
    msvc: bool,
    family: Family,
    version: (usize, usize),
    /// Variables the child needs (INCLUDE, LIB, PATH for a cl.exe that was
    /// found outside a developer prompt): names and values in turn.
    env: Vec<String>,
    /// The archiver beside a cl.exe that was found that way.
    archiver: Option<String>,
    /// The user's flags and the variable they came from, for messages.
    user_flags: Option<(String, String)>,
    /// `clang++ --version` while it runs: the preferred clang++ is used
    /// before its family and version are known (see `preferred_clang`).
    version_run: Option<Child>,
}

fn main() {
    let root = required_var("CARGO_MANIFEST_DIR");
    let out_dir = required_var("OUT_DIR");
    // A proc macro is built for the host: cargo gives its build script the
    // host triple as TARGET, also in a cross build.
    let target = match var("TARGET") {
        Some(target) => target,
        None => var("HOST").unwrap_or_default(),
    };

    // Cargo directives, printed only once the build has succeeded: a failed
    // build script always runs again, and a failure's output then starts
    // with what went wrong rather than with the list of watched files.
    let mut out = String::from("cargo:rerun-if-changed=build.rs\n");
    out.push_str("cargo:rerun-if-changed=core-sources.txt\n");
    let sources = read_source_list(&root);
    if let Err(message) =
        wire::write_module(std::path::Path::new(&root), std::path::Path::new(&out_dir))
    {
        fail(&message);
    }
    watch_folders(&mut out, &root, &sources);
    let mut watched: Vec<String> = Vec::new();
    for name in TOOL_VARS {
        env_forms(&mut watched, name, &target);
    }
    for name in &watched {
        push_line(&mut out, &["cargo:rerun-if-env-changed=", name]);
    }
    out.push_str("cargo:rerun-if-env-changed=MISHAPKIT_BUILD_TIMING\n");
    out.push_str("cargo:rerun-if-env-changed=MISHAPKIT_UNITY\n");
    if is_msvc_target(&target) {
        for name in visual_studio::VARS {
            push_line(&mut out, &["cargo:rerun-if-env-changed=", name]);
        }
    }

    let mut compiler = find_compiler(&target);
    let preferred = compiler.version_run.is_some();
    let mut flags = compile_flags(&mut compiler, &root, &target);

    let jobs = match number(&var("NUM_JOBS").unwrap_or_default()) {
        Some(n) if n > 0 => n,
        _ => 1,
    };
    let units = if is_set_to("MISHAPKIT_UNITY", "0") {
        let mut units = Vec::new();
        for source in &sources {
            units.push(cat(&[&root, "/", source]));
        }
        units
    } else {
        write_batches(&root, &sources, &out_dir, jobs)
    };

    let started = Instant::now();
    let mut result = compile_all(&compiler, &flags, &units, &out_dir, jobs);
    // The preferred clang++ was taken unchecked. A failure with it is
    // reported as it is only if it was a fit choice; otherwise the usual
    // order applies, as if it had never been considered.
    if preferred {
        let fit = learn_version(&mut compiler);
        if result.is_err() && !(fit && finds_std_library(&out_dir)) {
            compiler = first_on_path(&["c++", "g++", "clang++"]);
            flags = compile_flags(&mut compiler, &root, &target);
            result = compile_all(&compiler, &flags, &units, &out_dir, jobs);
        }
    }
    let objects = match result {
        Ok(objects) => objects,
        Err(ended) => report_failure(&compiler, &ended, units.len(), &out_dir),
    };
    let compile_time = started.elapsed();
    archive(&compiler, &objects, &out_dir, &target);

    if is_set_to("MISHAPKIT_BUILD_TIMING", "1") {
        let seconds = format!("{:.3}", compile_time.as_secs_f64());
        out.push_str("cargo:warning=mishapkit_impl: C++ compile ");
        let units = decimal(units.len(), 1);
        let jobs = decimal(jobs, 1);
        out.push_str(&cat(&[
            &seconds,
            " s (",
            &describe(&compiler),
            ", ",
            &units,
            " units, ",
            &jobs,
            " jobs,",
        ]));
        for flag in &flags {
            out.push(' ');
            out.push_str(flag);
        }
        out.push_str(")\n");
    }

    push_line(&mut out, &["cargo:rustc-link-search=native=", &out_dir]);
    let kind = if whole_archive(&target) {
        "cargo:rustc-link-lib=static:+whole-archive="
    } else {
        "cargo:rustc-link-lib=static="
    };
    push_line(&mut out, &[kind, LIB]);
    if let Some(runtime) = cxx_runtime(&target) {
        push_line(&mut out, &["cargo:rustc-link-lib=dylib=", &runtime]);
    }
    if let Err(e) = std::io::stdout().write_all(out.as_bytes()) {
        fail(&cat(&["cannot write cargo's directives: ", &show(&e)]));
    }
}

/// `parts` joined: the script's way of building text, where each distinct
/// `format!` would be one more function to compile.
fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// `parts` and a line end, appended to `out`.
fn push_line(out: &mut String, parts: &[&str]) {
    for part in parts {
        out.push_str(part);
    }
    out.push('\n');
}

/// A value as `Display` shows it; through `dyn`, so that every type shares
/// one instance of the formatting code.
fn show(value: &dyn std::fmt::Display) -> String {
    format!("{value}")
}

/// `n` in decimal, zero-padded to `width` digits (at most 20).
fn decimal(mut n: usize, width: usize) -> String {
    let mut digits = [b'0'; 20];
    let mut len = 0;
    loop {
        digits[len] = b"0123456789"[n % 10];
        len += 1;
        n /= 10;
        if n == 0 {
            break;
        }
    }
    while len < width && len < digits.len() {
        len += 1;
    }
    let mut text = String::new();
    while len > 0 {
        len -= 1;
        text.push(char::from(digits[len]));
    }
    text
}

/// A decimal number of digits only, as in `NUM_JOBS` or a descriptor.
fn number(text: &str) -> Option<usize> {
    let bytes = text.as_bytes();
    if bytes.is_empty() {
        return None;
    }
    let mut n: usize = 0;
    let mut at = 0;
    while at < bytes.len() {
        if !bytes[at].is_ascii_digit() {
            return None;
        }
        n = n
            .saturating_mul(10)
            .saturating_add(usize::from(bytes[at] - b'0'));
        at += 1;
    }
    Some(n)
}

fn var(name: &str) -> Option<String> {
    env::var(name).ok()
}

fn required_var(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => fail(&cat(&[
            name,
            " is not set: run this build script through cargo",
        ])),
    }
}

fn is_set_to(name: &str, value: &str) -> bool {
    match var(name) {
        Some(set) => set == value,
        None => false,
    }
}

/// Whitespace as the shell and the compilers' flag variables take it.
fn is_space(byte: u8) -> bool {
    matches!(byte, b' ' | b'\t' | b'\n' | b'\r' | b'\x0b' | b'\x0c')
}

fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    while start < end && is_space(bytes[start]) {
        start += 1;
    }
    while end > start && is_space(bytes[end - 1]) {
        end -= 1;
    }
    &text[start..end]
}

/// The word of `text` at or after `start`, and where the next search starts;
/// an empty word at the end.
fn word_at(text: &str, start: usize) -> (&str, usize) {
    let bytes = text.as_bytes();
    let mut begin = start;
    while begin < bytes.len() && is_space(bytes[begin]) {
        begin += 1;
    }
    let mut end = begin;
    while end < bytes.len() && !is_space(bytes[end]) {
        end += 1;
    }
    (&text[begin..end], end)
}

/// The line of `text` that starts at `start`, without its `\n` or `\r\n`,
/// and where the next one starts.
fn line_at(text: &str, start: usize) -> (&str, usize) {
    let rest = &text[start..];
    match find_byte(rest, b'\n') {
        Some(at) => {
            let mut end = at;
            if end > 0 && rest.as_bytes()[end - 1] == b'\r' {
                end -= 1;
            }
            (&rest[..end], start + at + 1)
        }
        None => (rest, text.len()),
    }
}

fn begins(text: &str, part: &str) -> bool {
    text.len() >= part.len() && &text.as_bytes()[0..part.len()] == part.as_bytes()
}

fn ends(text: &str, part: &str) -> bool {
    text.len() >= part.len()
        && &text.as_bytes()[text.len() - part.len()..text.len()] == part.as_bytes()
}

/// Whether `text` holds `part`. By hand: std's substring search is a large
/// generic that this script would compile for a handful of short strings.
fn has(text: &str, part: &str) -> bool {
    find_text(text, part).is_some()
}

/// The first `byte` in `text`; as `has`, std's char patterns cost more to
/// compile than they are worth here.
fn find_byte(text: &str, byte: u8) -> Option<usize> {
    let bytes = text.as_bytes();
    let mut at = 0;
    while at < bytes.len() {
        if bytes[at] == byte {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// `text` with every `from` byte (ASCII) replaced by `to`.
fn replace_byte(text: &str, from: u8, to: char) -> String {
    let mut replaced = String::with_capacity(text.len());
    let mut start = 0;
    while let Some(at) = find_byte(&text[start..], from) {
        replaced.push_str(&text[start..start + at]);
        replaced.push(to);
        start += at + 1;
    }
    replaced.push_str(&text[start..]);
    replaced
}

fn find_text(text: &str, part: &str) -> Option<usize> {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut at = 0;
    while at + part.len() <= text.len() {
        if &text[at..at + part.len()] == part {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// One `rerun-if-changed` per folder that holds core sources (cargo rescans a
/// folder named so, headers and new files included), and one per source that
/// is in no folder.
fn watch_folders(out: &mut String, root: &str, sources: &[String]) {
    for index in 0..sources.len() {
        let folder = folder_of(&sources[index]);
        let mut seen = false;
        for earlier in &sources[0..index] {
            seen |= folder_of(earlier) == folder;
        }
        if !seen {
            push_line(out, &["cargo:rerun-if-changed=", root, "/", folder]);
        }
    }
}

/// The first part of a source's path, or the whole path when it has none.
fn folder_of(source: &str) -> &str {
    match find_byte(source, b'/') {
        Some(at) => &source[..at],
        None => source,
    }
}

fn read_source_list(root: &str) -> Vec<String> {
    let list = cat(&[root, "/core-sources.txt"]);
    let text = match fs::read_to_string(list.as_str()) {
        Ok(text) => text,
        Err(e) => fail(&cat(&[
            "cannot read ",
            &list,
            ": ",
            &show(&e),
            "; the package is incomplete, fetch it again",
        ])),
    };
    let mut sources = Vec::new();
    let mut at = 0;
    while at < text.len() {
        let (line, next) = line_at(&text, at);
        at = next;
        let line = trim(line);
        if !line.is_empty() && !begins(line, "#") {
            sources.push(line.to_string());
        }
    }
    sources
}

/// The names a tool variable is read under, most specific first:
/// `CXX_x86_64-unknown-linux-gnu`, `CXX_x86_64_unknown_linux_gnu`,
/// `HOST_CXX`, `CXX`. Cross setups often set the plain form for their
/// target; the host forms win over it. Appended to `forms`.
fn env_forms(forms: &mut Vec<String>, name: &str, target: &str) {
    let underscored = replace_byte(target, b'-', '_');
    forms.push(cat(&[name, "_", target]));
    forms.push(cat(&[name, "_", &underscored]));
    forms.push(cat(&["HOST_", name]));
    forms.push(name.to_string());
}

/// The first of a variable's forms that is set, and its name. An empty
/// value counts as unset unless `empty_counts` (an empty `HOST_CXXFLAGS`
/// means "no flags for the host").
fn target_env(name: &str, target: &str, empty_counts: bool) -> Option<(String, String)> {
    let mut forms = Vec::new();
    env_forms(&mut forms, name, target);
    for form in &forms {
        if let Some(value) = var(form) {
            if empty_counts || !trim(&value).is_empty() {
                return Some((value, form.clone()));
            }
        }
    }
    None
}

/// A tool variable's program and the arguments it leads with.
fn split_command(s: &str) -> (String, Vec<String>) {
    let (program, rest) = word_at(s, 0);
    let mut words = Vec::new();
    push_words(&mut words, &s[rest..]);
    (program.to_string(), words)
}

fn push_words(words: &mut Vec<String>, s: &str) {
    let mut at = 0;
    loop {
        let (word, next) = word_at(s, at);
        if word.is_empty() {
            return;
        }
        words.push(word.to_string());
        at = next;
    }
}

/// A program's file name, lower case and without `.exe`, to tell compilers
/// and archivers apart by name.
fn tool_name(program: &str) -> String {
    let bytes = program.as_bytes();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
    }
    let mut name = program[start..].to_ascii_lowercase();
    if ends(&name, ".exe") {
        name.truncate(name.len() - 4);
    }
    name
}

fn is_msvc_target(target: &str) -> bool {
    has(target, "windows-msvc")
}

fn find_compiler(target: &str) -> Compiler {
    if let Some((cxx, var)) = target_env("CXX", target, false) {
        let (program, words) = split_command(&cxx);
        let compiler = match probe(&program, words, &var) {
            Ok(compiler) => compiler,
            Err(e) => fail(&cat(&[
                "the C++ compiler `",
                &cxx,
                "` (from ",
                &var,
                ") does not run (",
                &e,
                "): install it, or fix or unset ",
                &var,
            ])),
        };
        if compiler.msvc && !is_msvc_target(target) {
            fail(&cat(&[
                "`",
                &cxx,
                "` (from ",
                &var,
                ") is an MSVC-style compiler, but this host is ",
                target,
                ": set ",
                &var,
                " to a GNU-style C++ compiler such as g++ or clang++",
            ]));
        }
        return compiler;
    }
    if is_msvc_target(target) {
        if let Ok(compiler) = probe("cl.exe", Vec::new(), "PATH") {
            return compiler;
        }
        if let Some(compiler) = find_msvc(target) {
            return compiler;
        }
        if let Ok(compiler) = probe("clang-cl", Vec::new(), "PATH") {
            return compiler;
        }
        fail(
            "no C++ compiler found: cl.exe is not on PATH and no Visual Studio C++ tools were \
             found (VCToolsInstallDir, VCINSTALLDIR, vswhere); install Visual Studio or its Build \
             Tools with the \"Desktop development with C++\" workload, run cargo from a Developer \
             Command Prompt, or set CXX",
        );
    }
    // MinGW installs g++ under that name; macOS and the BSDs ship clang as c++.
    if has(target, "windows-gnu") {
        return first_on_path(&["g++", "c++", "clang++"]);
    }
    if let Some(compiler) = preferred_clang(target) {
        return compiler;
    }
    first_on_path(&["c++", "g++", "clang++"])
}

/// The first of three compilers that runs.
fn first_on_path(candidates: &[&str]) -> Compiler {
    for candidate in candidates {
        if let Ok(compiler) = probe(candidate, Vec::new(), "PATH") {
            return compiler;
        }
    }
    fail(&cat(&[
        "no C++ compiler found: none of `",
        candidates[0],
        "`, `",
        candidates[1],
        "`, `",
        candidates[2],
        "` runs; install a C++20 compiler (g++ 10 or later, or clang++ 10 or later; on Debian \
         or Ubuntu: apt-get install g++) or set CXX to one",
    ]))
}

/// clang++, when it is installed and the user chose neither a compiler nor
/// flags (flags written for the system's c++ may not suit another): it
/// compiles the core at -O0 in about three quarters of g++'s time. It is
/// used straight away, while its `--version` runs: it must be a clang++ of
/// release 10 or later that finds the C++ standard library (a clang++ that
/// picked a GCC installation without libstdc++'s headers does not), but
/// that is checked only when the core fails to compile with it, since
/// checking first would keep every unit waiting for two compiler runs.
fn preferred_clang(target: &str) -> Option<Compiler> {
    // Apple's clang++ is no other compiler than its c++, which stays first.
    if has(target, "apple") || target_env("CXXFLAGS", target, true).is_some() {
        return None;
    }
    let mut command = Command::new("clang++");
    command.arg("--version").stdout(Stdio::piped());
    let run = command.spawn().ok()?;
    Some(Compiler {
        program: "clang++".to_string(),
        args: Vec::new(),
        origin: "PATH".to_string(),
        msvc: false,
        family: Family::Clang,
        version: (0, 0),
        env: Vec::new(),
        archiver: None,
        user_flags: None,
        version_run: Some(run),
    })
}

/// Waits for the preferred clang++'s `--version` and takes its family and
/// version from it; whether it is a clang++ recent enough to prefer.
fn learn_version(compiler: &mut Compiler) -> bool {
    let Some(run) = compiler.version_run.take() else {
        return true;
    };
    let output = match run.wait_with_output() {
        Ok(output) if output.status.success() => output,
        _ => return false,
    };
    let (family, version) = parse_version(&lossy(&output.stdout), false);
    compiler.family = family;
    compiler.version = version;
    matches!(compiler.family, Family::Clang) && compiler.version.0 >= 10
}

/// Whether clang++ finds the C++ standard library's headers.
fn finds_std_library(out_dir: &str) -> bool {
    let test = cat(&[out_dir, "/clang-check.cpp"]);
    if fs::write(test.as_str(), "#include <version>\n".as_bytes()).is_err() {
        return false;
    }
    let mut command = Command::new("clang++");
    command
        .arg("-std=c++20")
        .arg("-fsyntax-only")
        .arg(test.as_str());
    match command.output() {
        Ok(output) => output.status.success(),
        Err(_) => false,
    }
}

/// Runs the compiler to learn what it is. cl.exe has no --version: run bare,
/// it names its version on stderr.
fn probe(program: &str, args: Vec<String>, origin: &str) -> Result<Compiler, String> {
    // Launchers such as ccache and sccache take the compiler as their first word.
    let launcher = tool_name(program);
    let name = match args.first() {
        Some(first) if launcher == "ccache" || launcher == "sccache" => tool_name(first),
        _ => launcher,
    };
    let msvc = name == "cl" || begins(&name, "clang-cl");
    let bare_cl = name == "cl";
    let mut command = Command::new(program);
    for arg in &args {
        command.arg(arg.as_str());
    }
    if !bare_cl {
        command.arg("--version");
    }
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => return Err(show(&e)),
    };
    if !bare_cl && !output.status.success() {
        return Err(cat(&["`--version` failed with ", &show(&output.status)]));
    }
    let text = lossy(if bare_cl {
        &output.stderr
    } else {
        &output.stdout
    });
    let (family, version) = parse_version(&text, bare_cl);
    Ok(Compiler {
        program: program.to_string(),
        args,
        origin: origin.to_string(),
        msvc,
        family,
        version,
        env: Vec::new(),
        archiver: None,
        user_flags: None,
        version_run: None,
    })
}

/// A program's output as text, whatever its encoding.
fn lossy(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// The family and version from `--version` output: `g++ (Debian 12.2.0-14)
/// 12.2.0`, `Debian clang version 14.0.6`, `Apple clang version 15.0.0
/// (...)`, or cl's `... Compiler Version 19.29.30133 for x64`.
fn parse_version(text: &str, cl: bool) -> (Family, (usize, usize)) {
    let first = line_at(text, 0).0;
    let (family, line) = if cl {
        let mut found = "";
        let mut at = 0;
        while at < text.len() {
            let (line, next) = line_at(text, at);
            at = next;
            if has(line, "Version") {
                found = line;
                break;
            }
        }
        (Family::Msvc, found)
    } else if has(first, "Apple clang") {
        (Family::AppleClang, first)
    } else if has(first, "clang") {
        (Family::Clang, first)
    } else {
        (Family::Gcc, first)
    };
    // GCC's number is its last word; the others' follows "version".
    let mut number = "";
    let mut after_version = false;
    let mut at = 0;
    loop {
        let (word, next) = word_at(line, at);
        if word.is_empty() {
            break;
        }
        at = next;
        if matches!(family, Family::Gcc) || after_version {
            number = word;
            if after_version {
                break;
            }
        }
        after_version = word == "version" || word == "Version";
    }
    // `12.2.0`, `14.0.6`, `12-posix` (MinGW), `19.29.30133`.
    let mut parts = [0usize; 2];
    let mut part = 0;
    let mut digits = 0;
    for &byte in number.as_bytes() {
        if byte.is_ascii_digit() {
            parts[part] = parts[part]
                .saturating_mul(10)
                .saturating_add(usize::from(byte - b'0'));
            digits += 1;
        } else if byte == b'.' && part == 0 {
            part = 1;
        } else {
            break;
        }
    }
    if digits == 0 {
        return (Family::Unknown, (0, 0));
    }
    (family, (parts[0], parts[1]))
}

/// The oldest release of a family with the C++20 support the core uses, and
/// what to tell the user to install.
fn minimum(family: &Family) -> Option<((usize, usize), &'static str)> {
    match family {
        Family::Gcc => Some(((10, 0), "g++ 10 or later")),
        Family::Clang => Some(((10, 0), "clang++ 10 or later")),
        Family::AppleClang => Some(((12, 0), "Xcode 12 or later")),
        Family::Msvc => Some(((19, 29), "Visual Studio 2019 16.11 or later")),
        Family::Unknown => None,
    }
}

/// `g++ 9.4`, `clang-cl 14.0`, `cl.exe 19.16`, with the program when its
/// name says less (`c++`).
fn describe(compiler: &Compiler) -> String {
    let (family, short) = match compiler.family {
        Family::Gcc => ("g++", "g++"),
        Family::Clang if compiler.msvc => ("clang-cl", "clang-cl"),
        Family::Clang => ("clang++", "clang++"),
        Family::AppleClang => ("Apple clang", "clang"),
        Family::Msvc => ("cl.exe", "cl"),
        Family::Unknown => return cat(&["`", &compiler.program, "`"]),
    };
    let (major, minor) = compiler.version;
    let (major, minor) = (decimal(major, 1), decimal(minor, 1));
    let mut text = cat(&[family, " ", &major, ".", &minor]);
    if !begins(&tool_name(&compiler.program), short) {
        text.push_str(&cat(&[" (`", &compiler.program, "`)"]));
    }
    text
}

fn push_all(flags: &mut Vec<String>, words: &[&str]) {
    for word in words {
        flags.push((*word).to_string());
    }
}

/// Compiler arguments before the unit: the language, runtime and
/// optimisation that match what rustc links, then the user's CXXFLAGS.
fn compile_flags(compiler: &mut Compiler, root: &str, target: &str) -> Vec<String> {
    let mut flags = Vec::new();
    for arg in &compiler.args {
        flags.push(arg.clone());
    }
    let debug = match var("DEBUG") {
        Some(debug) => debug != "false" && debug != "0",
        None => false,
    };
    let opt = var("OPT_LEVEL").unwrap_or_default();
    if compiler.msvc {
        if !matches!(compiler.family, Family::Msvc) && is_msvc_target(target) {
            // clang-cl's default target depends on how it was built.
            flags.push(cat(&["--target=", target]));
        }
        // rustc links the release C runtime as a DLL on every msvc target,
        // debug builds included, so /MD and never /MDd.
        push_all(
            &mut flags,
            &["/nologo", "/std:c++20", "/EHsc", "/MD", "/utf-8"],
        );
        let level = match opt.as_str() {
            "1" | "s" | "z" => "/O1",
            "2" | "3" => "/O2",
            _ => "/Od",
        };
        push_all(&mut flags, &[level]);
        if debug {
            // cl.exe has no line-tables-only mode; clang-cl does.
            push_all(&mut flags, &["/Z7"]);
            if matches!(compiler.family, Family::Clang) {
                push_all(&mut flags, &["-gline-tables-only"]);
            }
        }
        flags.push(cat(&["/I", root]));
    } else {
        // GCC from 12 on can drop std::move and std::forward calls in the
        // front end; without it, unoptimised code gets one function per
        // moved type.
        if matches!(compiler.family, Family::Gcc) && compiler.version.0 >= 12 {
            push_all(&mut flags, &["-ffold-simple-inlines"]);
        }
        push_all(&mut flags, &["-std=c++20"]);
        // Windows code is position independent anyway; MinGW warns on -fPIC.
        if !has(target, "windows") {
            push_all(&mut flags, &["-fPIC"]);
        }
        let level = match opt.as_str() {
            "1" => "-O1",
            "2" => "-O2",
            "3" => "-O3",
            "s" | "z" => "-Os",
            _ => "-O0",
        };
        push_all(&mut flags, &["-pipe", level]);
        // Unoptimised code keeps a frame pointer in every function: three
        // instructions a call, about 5% of the core's work per derive. The
        // unwind tables that exceptions and debuggers use do not need it.
        // Apple's arm64 ABI does, so it keeps its frame pointers.
        if level == "-O0" && !has(target, "apple") {
            push_all(&mut flags, &["-fomit-frame-pointer"]);
        }
        flags.push(cat(&["-I", root]));
        // Line tables only: backtraces and debuggers get file and line at no
        // measurable cost, where full debug info (-g) makes the build ~12% slower.
        if debug {
            push_all(&mut flags, &["-g1"]);
        }
    }
    // The `core-error` feature: the generated code names core's error items
    // (src/error_paths.h).
    if var("CARGO_FEATURE_CORE_ERROR").is_some() {
        let define = if compiler.msvc { "/D" } else { "-D" };
        flags.push(cat(&[define, "MISHAPKIT_CORE_ERROR"]));
    }
    compiler.user_flags = target_env("CXXFLAGS", target, true);
    if let Some((extra, _)) = &compiler.user_flags {
        push_words(&mut flags, extra);
    }
    flags
}

/// Finding Visual Studio matters on Windows hosts only, so elsewhere it is
/// left out of this script, which every clean build compiles. Tests on other
/// hosts build the script with `--cfg mishapkit_visual_studio` to run it
/// against a stand-in installation (cargo does not know that cfg, hence the
/// allow).
#[allow(unexpected_cfgs)]
mod visual_studio {
    /// What the search reads, watched on msvc hosts.
    pub const VARS: &[&str] = &[
        "VCToolsInstallDir",
        "VCINSTALLDIR",
        "WindowsSdkDir",
        "WindowsSDKVersion",
        "INCLUDE",
        "LIB",
        "ProgramFiles(x86)",
        "ProgramFiles",
    ];

    #[cfg(not(any(windows, mishapkit_visual_studio)))]
    pub fn find_msvc(_: &str) -> Option<crate::Compiler> {
        None
    }

    /// Only a cl.exe found by the search has variables of its own.
    #[cfg(not(any(windows, mishapkit_visual_studio)))]
    pub fn set_env(_: &mut std::process::Command, _: &[String]) {}

    #[cfg(any(windows, mishapkit_visual_studio))]
    pub use search::{find_msvc, set_env};

    #[cfg(any(windows, mishapkit_visual_studio))]
    mod search {
        use crate::{probe, Compiler};
        use std::env;
        use std::fs;
        use std::path::{Path, PathBuf};
        use std::process::Command;

        /// `vars` holds names and values in turn.
        pub fn set_env(command: &mut Command, vars: &[String]) {
            let mut at = 0;
            while at + 1 < vars.len() {
                command.env(&vars[at], &vars[at + 1]);
                at += 2;
            }
        }

        /// cl.exe and lib.exe of the Visual Studio C++ tools, found as a developer
        /// prompt would: the tools folder from `VCToolsInstallDir`, else the default
        /// tools version under `VCINSTALLDIR`, else under the newest installation
        /// that vswhere reports; the headers and libraries from those tools and the
        /// newest Windows 10/11 SDK. INCLUDE and LIB already set are kept.
        pub fn find_msvc(target: &str) -> Option<Compiler> {
            let arch = msvc_arch(target)?;
            let host = env::var("HOST").unwrap_or_else(|_| target.to_string());
            let host_arch = msvc_arch(&host).unwrap_or("x64");
            let tools = msvc_tools_dir(arch)?;
            let host_dir = match host_arch {
                "x86" => "HostX86",
                "arm64" => "HostARM64",
                _ => "HostX64",
            };
            let host_bin = tools.join("bin").join(host_dir);
            let bin = host_bin.join(arch);
            let cl = bin.join("cl.exe");
            if !cl.is_file() {
                return None;
            }
            let mut paths = vec![bin.clone()];
            // A cross cl.exe loads its DLLs from the host's own folder.
            if arch != host_arch {
                paths.push(host_bin.join(host_arch));
            }
            if let Some(path) = env::var_os("PATH") {
                paths.extend(env::split_paths(&path));
            }
            let mut child_env = Vec::new();
            if let Ok(path) = env::join_paths(paths) {
                child_env.push("PATH".to_string());
                child_env.push(path.to_string_lossy().into_owned());
            }
            let sdk = windows_sdk();
            if env::var_os("INCLUDE").is_none() {
                let mut dirs = vec![tools.join("include")];
                if let Some((include, _)) = &sdk {
                    for part in ["ucrt", "shared", "um"] {
                        dirs.push(include.join(part));
                    }
                }
                child_env.push("INCLUDE".to_string());
                child_env.push(join_windows(&dirs));
            }
            if env::var_os("LIB").is_none() {
                let mut dirs = vec![tools.join("lib").join(arch)];
                if let Some((_, lib)) = &sdk {
                    for part in ["ucrt", "um"] {
                        dirs.push(lib.join(part).join(arch));
                    }
                }
                child_env.push("LIB".to_string());
                child_env.push(join_windows(&dirs));
            }
            let mut compiler = probe(&cl.to_string_lossy(), Vec::new(), "Visual Studio").ok()?;
            compiler.env = child_env;
            compiler.archiver = Some(bin.join("lib.exe").to_string_lossy().into_owned());
            Some(compiler)
        }

        fn msvc_arch(triple: &str) -> Option<&'static str> {
            match triple.split('-').next()? {
                "x86_64" => Some("x64"),
                "i586" | "i686" => Some("x86"),
                "aarch64" | "arm64ec" => Some("arm64"),
                _ => None,
            }
        }

        /// INCLUDE and LIB are `;`-separated on Windows, whatever this script runs on.
        fn join_windows(dirs: &[PathBuf]) -> String {
            let mut text = String::new();
            for dir in dirs {
                if !text.is_empty() {
                    text.push(';');
                }
                text.push_str(&dir.to_string_lossy());
            }
            text
        }

        fn msvc_tools_dir(arch: &str) -> Option<PathBuf> {
            if let Some(dir) = env::var_os("VCToolsInstallDir") {
                return Some(PathBuf::from(dir));
            }
            let vc = match env::var_os("VCINSTALLDIR") {
                Some(dir) => PathBuf::from(dir),
                None => vswhere(arch)?.join("VC"),
            };
            let file = vc.join("Auxiliary/Build/Microsoft.VCToolsVersion.default.txt");
            let version = fs::read_to_string(file).ok()?;
            Some(vc.join("Tools/MSVC").join(version.trim()))
        }

        fn program_files() -> Option<PathBuf> {
            env::var_os("ProgramFiles(x86)")
                .or_else(|| env::var_os("ProgramFiles"))
                .map(PathBuf::from)
        }

        /// The newest Visual Studio installation with the C++ tools for `arch`.
        fn vswhere(arch: &str) -> Option<PathBuf> {
            let exe = program_files()?.join("Microsoft Visual Studio/Installer/vswhere.exe");
            let component = if arch == "arm64" {
                "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
            } else {
                "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
            };
            let output = Command::new(exe)
                .args(["-latest", "-products", "*", "-requires", component])
                .args(["-property", "installationPath", "-utf8"])
                .output()
                .ok()?;
            let text = String::from_utf8_lossy(&output.stdout);
            let path = text.lines().next()?.trim();
            if !output.status.success() || path.is_empty() {
                return None;
            }
            Some(PathBuf::from(path))
        }

        /// The Windows SDK's versioned include and library folders:
        /// `WindowsSdkDir` and `WindowsSDKVersion` when a developer prompt set them,
        /// else the newest version with the C runtime headers under the default
        /// `Windows Kits\10` folder.
        fn windows_sdk() -> Option<(PathBuf, PathBuf)> {
            let root = match env::var_os("WindowsSdkDir") {
                Some(dir) => PathBuf::from(dir),
                None => program_files()?.join("Windows Kits/10"),
            };
            let version = match env::var("WindowsSDKVersion") {
                Ok(v) if !v.trim().is_empty() => v.trim().trim_end_matches('\\').to_string(),
                _ => newest_sdk(&root.join("Include"))?,
            };
            Some((
                root.join("Include").join(&version),
                root.join("Lib").join(&version),
            ))
        }

        fn newest_sdk(include: &Path) -> Option<String> {
            let mut best: Option<(Vec<u32>, String)> = None;
            for entry in fs::read_dir(include).ok()?.flatten() {
                let name = entry.file_name().to_string_lossy().into_owned();
                if !entry.path().join("ucrt").is_dir() {
                    continue;
                }
                let mut key = Vec::new();
                for part in name.split('.') {
                    key.push(part.parse::<u32>().unwrap_or(0));
                }
                let newer = match &best {
                    Some((best_key, _)) => key > *best_key,
                    None => true,
                };
                if newer {
                    best = Some((key, name));
                }
            }
            best.map(|(_, name)| name)
        }
    }
}

use visual_studio::find_msvc;

/// What each core source adds to a unity batch, in tens of millions of
/// instructions of clang++ 14 at -O0 without -g (the compiler and flags a
/// dependent's build gets here): the instructions to compile all sources as
/// one file, less those to compile all but this one (so the headers and the
/// template instances every batch needs anyway, a quarter of the whole, are
/// left out). File size says little: a short file that instantiates
/// containers of syntax nodes costs more than a long one of plain functions.
/// g++ at -O0 -g1 weighs the files much alike, but syntax/parse.cpp more
/// (27% of the sum against 21%). Re-measure when a file changes much; a file
/// not listed is estimated from its size.
const UNITY_COST: &[(&str, u64)] = &[
    ("syntax/parse.cpp", 51),
    ("src/bridge.cpp", 21),
    ("src/fmt.cpp", 20),
    ("src/ast.cpp", 17),
    ("syntax/lexer.cpp", 16),
    ("src/attr.cpp", 16),
    ("syntax/literal.cpp", 14),
    ("src/expand_helpers.cpp", 13),
    ("src/expand_enum.cpp", 13),
    ("syntax/print.cpp", 12),
    // Constant tables: the size estimate would make it the second costliest.
    ("syntax/ident_chars.cpp", 8),
    ("src/valid.cpp", 7),
    ("src/generics.cpp", 7),
    ("src/expand_struct.cpp", 7),
    ("syntax/quote.cpp", 4),
    ("base/str.cpp", 4),
    ("src/expand.cpp", 3),
    ("src/prop.cpp", 2),
    ("syntax/impl_generics.cpp", 1),
    ("syntax/diagnostic.cpp", 1),
    ("src/lib.cpp", 1),
    ("src/span.cpp", 0),
];

fn unity_cost(root: &str, source: &str) -> u64 {
    for (name, cost) in UNITY_COST {
        if *name == source {
            return *cost;
        }
    }
    match fs::metadata(cat(&[root, "/", source]).as_str()) {
        Ok(metadata) => metadata.len() / 900,
        Err(_) => 0,
    }
}

/// Spreads the sources over `jobs` generated files that #include them,
/// balancing by compile cost so the batches finish together: each source,
/// costliest first, goes to the batch with the least so far.
fn write_batches(root: &str, sources: &[String], out_dir: &str, jobs: usize) -> Vec<String> {
    let mut costs: Vec<u64> = Vec::new();
    let mut total = 0;
    let mut costliest = 1;
    for source in sources {
        let cost = unity_cost(root, source);
        costs.push(cost);
        total += cost;
        costliest = costliest.max(cost);
    }
    // Past the point where the costliest source fills a batch on its own,
    // more batches no longer shorten the build, while each costs the
    // headers and template instances that every batch compiles again
    // (about what the costliest source adds). Rounded down: a fifth batch
    // where four reach that point took three times as much CPU as it
    // saved wall time.
    let useful = usize::try_from(total / costliest).unwrap_or(usize::MAX);
    let count = jobs.min(useful).min(sources.len()).max(1);
    // Forward slashes: every compiler takes them in an #include, where a
    // Windows path's backslashes would depend on the compiler's goodwill.
    let include_root = replace_byte(root, b'\\', '/');
    let mut totals: Vec<u64> = Vec::new();
    let mut texts = Vec::new();
    for _ in 0..count {
        totals.push(0);
        texts.push(String::from(
            "// Generated by build.rs: one unity batch of the core.\n",
        ));
    }
    // Costliest first (ties in list order), each to the batch with the least
    // so far; a placed source's cost is marked with u64::MAX.
    for _ in 0..sources.len() {
        let mut next = 0;
        while costs[next] == u64::MAX {
            next += 1;
        }
        for index in next + 1..costs.len() {
            if costs[index] != u64::MAX && costs[index] > costs[next] {
                next = index;
            }
        }
        let mut lightest = 0;
        for batch in 1..count {
            if totals[batch] < totals[lightest] {
                lightest = batch;
            }
        }
        totals[lightest] += costs[next];
        costs[next] = u64::MAX;
        push_line(
            &mut texts[lightest],
            &["#include \"", &include_root, "/", &sources[next], "\""],
        );
    }
    let mut units = Vec::new();
    for i in 0..count {
        let path = cat(&[out_dir, "/unity_", &decimal(i, 1), ".cpp"]);
        let text = &texts[i];
        // Rewritten only when it changes, so the compiler's inputs keep their times.
        let same = match fs::read_to_string(path.as_str()) {
            Ok(old) => old == *text,
            Err(_) => false,
        };
        if !same {
            if let Err(e) = fs::write(path.as_str(), text.as_bytes()) {
                fail(&cat(&["cannot write ", &path, ": ", &show(&e)]));
            }
        }
        units.push(path);
    }
    units
}

/// A compiler run: the process while it runs, its command line for the log,
/// the file its messages go to, and how it ended.
struct Run {
    index: usize,
    child: Child,
    command: String,
    log: String,
    ok: bool,
}

/// Compiles the units, at most `jobs` at a time and, under cargo's
/// jobserver, only as many as it grants tokens for (this process holds one
/// already). Each compiler writes its messages to a file beside its object,
/// so no threads are needed to drain pipes. After a failure no further unit
/// is started, and the runs that ended are returned.
fn compile_all(
    compiler: &Compiler,
    flags: &[String],
    units: &[String],
    out_dir: &str,
    jobs: usize,
) -> Result<Vec<String>, Vec<Run>> {
    let mut jobserver = Jobserver::from_env();
    let mut tokens: Vec<u8> = Vec::new();
    let mut objects = Vec::new();
    let mut running: Vec<Run> = Vec::new();
    let mut ended: Vec<Run> = Vec::new();
    let mut failed = false;
    let suffix = if compiler.msvc { "obj" } else { "o" };
    loop {
        while objects.len() < units.len() && !failed && running.len() < jobs {
            if running.len() > tokens.len() {
                if let Some(jobserver) = jobserver.as_mut() {
                    match jobserver.acquire() {
                        Some(token) => tokens.push(token),
                        None => break,
                    }
                }
            }
            let i = objects.len();
            let stem = cat(&[out_dir, "/unit_", &decimal(i, 2)]);
            let object = cat(&[&stem, ".", suffix]);
            let log = cat(&[&stem, ".log"]);
            let mut command = Command::new(compiler.program.as_str());
            for flag in flags {
                command.arg(flag.as_str());
            }
            visual_studio::set_env(&mut command, &compiler.env);
            if compiler.msvc {
                // /Tp: a path that starts with `/` would read as an option.
                command.arg("/c");
                command.arg(cat(&["/Tp", &units[i]]).as_str());
                command.arg(cat(&["/Fo", &object]).as_str());
            } else {
                command.arg("-c").arg(units[i].as_str());
                command.arg("-o").arg(object.as_str());
            }
            let described = describe_command(&command);
            objects.push(object);
            let file = match fs::File::create(log.as_str()) {
                Ok(file) => file,
                Err(e) => fail(&cat(&["cannot write ", &log, ": ", &show(&e)])),
            };
            if let Ok(copy) = file.try_clone() {
                command.stdout(copy);
            }
            command.stderr(file);
            match command.spawn() {
                Ok(child) => running.push(Run {
                    index: i,
                    child,
                    command: described,
                    log,
                    ok: true,
                }),
                Err(e) => {
                    // Exiting holds no token back from cargo.
                    while let (Some(jobserver), Some(token)) = (jobserver.as_mut(), tokens.pop()) {
                        jobserver.release(token);
                    }
                    fail(&cat(&[
                        "the C++ compiler `",
                        &compiler.program,
                        "` (from ",
                        &compiler.origin,
                        ") does not run: ",
                        &show(&e),
                    ]));
                }
            }
        }
        if running.is_empty() {
            break;
        }
        // While work waits for a token, look again every few milliseconds;
        // otherwise wait for the oldest run.
        let mut at = 0;
        if objects.len() < units.len() && !failed && jobserver.is_some() {
            while at < running.len() && matches!(running[at].child.try_wait(), Ok(None)) {
                at += 1;
            }
            if at == running.len() {
                std::thread::sleep(Duration::from_millis(10));
                continue;
            }
        }
        let mut run = running.remove(at);
        run.ok = matches!(run.child.wait(), Ok(status) if status.success());
        failed |= !run.ok;
        ended.push(run);
        // Tokens go back as soon as they are not needed, so that other
        // crates' jobs can start.
        let more = objects.len() < units.len() && !failed;
        while tokens.len() > running.len().saturating_sub(1) + usize::from(more) {
            if let (Some(jobserver), Some(token)) = (jobserver.as_mut(), tokens.pop()) {
                jobserver.release(token);
            }
        }
    }
    if failed {
        return Err(ended);
    }
    Ok(objects)
}

/// Job tokens of cargo's jobserver (the make protocol: a token is a byte
/// read from a pipe, and goes back by writing it). Cargo's own is an
/// anonymous pipe named by file descriptors, make 4.4's a named fifo. The
/// pipe is opened anew, so that it can be read without blocking (a blocked
/// read could not notice that a compiler has ended) while cargo's own
/// descriptors stay as they are. Descriptors can be opened anew only on
/// Linux; elsewhere, and on Windows, whose jobserver is a semaphore, the
/// script runs `NUM_JOBS` compilers.
struct Jobserver {
    pipe: fs::File,
}

impl Jobserver {
    fn from_env() -> Option<Jobserver> {
        let flags = var("CARGO_MAKEFLAGS")?;
        let mut auth = None;
        // The last one counts, as in make; older tools spell it -fds.
        let mut at = 0;
        loop {
            let (word, next) = word_at(&flags, at);
            if word.is_empty() {
                break;
            }
            at = next;
            if begins(word, "--jobserver-auth=") || begins(word, "--jobserver-fds=") {
                auth = Some(&word[find_byte(word, b'=')? + 1..]);
            }
        }
        let auth = auth?;
        let path = if begins(auth, "fifo:") {
            auth[5..].to_string()
        } else {
            descriptor_path(auth)?
        };
        Some(Jobserver {
            pipe: open_nonblocking(&path)?,
        })
    }

    fn acquire(&mut self) -> Option<u8> {
        let mut byte = [0u8];
        match self.pipe.read(&mut byte) {
            Ok(1) => Some(byte[0]),
            _ => None,
        }
    }

    fn release(&mut self, token: u8) {
        // The pipe has room for every token there is, so a write fails only
        // when interrupted.
        for _ in 0..100usize {
            if let Ok(1) = self.pipe.write(&[token]) {
                return;
            }
            std::thread::sleep(Duration::from_millis(1));
        }
    }
}

/// `/proc/self/fd/R` for `R,W`, when R is an inherited pipe: opening it gives
/// a fresh open file of the same pipe.
#[cfg(any(target_os = "linux", target_os = "android"))]
fn descriptor_path(auth: &str) -> Option<String> {
    use std::os::unix::fs::FileTypeExt;
    let read = &auth[..find_byte(auth, b',')?];
    let path = cat(&["/proc/self/fd/", &decimal(number(read)?, 1)]);
    let is_pipe = fs::metadata(path.as_str()).ok()?.file_type().is_fifo();
    if is_pipe {
        Some(path)
    } else {
        None
    }
}

#[cfg(not(any(target_os = "linux", target_os = "android")))]
fn descriptor_path(_: &str) -> Option<String> {
    None
}

/// The pipe at `path`, for reading and writing, without blocking. std sets
/// `O_NONBLOCK` only through its socket types; the ioctl it uses works on any
/// descriptor, and this open file is this process's own.
#[cfg(unix)]
fn open_nonblocking(path: &str) -> Option<fs::File> {
    use std::os::fd::OwnedFd;
    use std::os::unix::net::UnixStream;
    let file = fs::OpenOptions::new()
        .read(true)
        .write(true)
        .open(path)
        .ok()?;
    let stream = UnixStream::from(OwnedFd::from(file));
    stream.set_nonblocking(true).ok()?;
    Some(fs::File::from(OwnedFd::from(stream)))
}

#[cfg(not(unix))]
fn open_nonblocking(_: &str) -> Option<fs::File> {
    None
}

/// Stops the build after a compiler failure: first one line that says what
/// is wrong and what to do, then the start of the first error, then where
/// the whole log is.
fn report_failure(compiler: &Compiler, ended: &[Run], started: usize, out_dir: &str) -> ! {
    let mut full = String::new();
    let mut first: Option<String> = None;
    // In the order of the units, whichever ended first.
    for index in 0..started {
        for run in ended {
            if run.index != index {
                continue;
            }
            let messages = fs::read_to_string(run.log.as_str()).unwrap_or_default();
            let status = if run.ok { "ok" } else { "FAILED" };
            push_line(
                &mut full,
                &["# ", status, ": ", &run.command, "\n", &messages],
            );
            if !run.ok && first.is_none() {
                first = Some(messages);
            }
        }
    }
    let log = cat(&[out_dir, "/cxx-build.log"]);
    let kept = match fs::write(log.as_str(), full.as_bytes()) {
        Ok(()) => cat(&["the full compiler output is in ", &log]),
        Err(e) => cat(&[
            "(could not keep the full log in ",
            &log,
            ": ",
            &show(&e),
            ")",
        ]),
    };
    let messages = first.unwrap_or_default();
    let mut lines: Vec<String> = Vec::new();
    let mut at = 0;
    while at < messages.len() {
        let (line, next) = line_at(&messages, at);
        lines.push(line.to_string());
        at = next;
    }
    let (start, at) = first_error(&lines);
    let end = lines.len().min(start + SHOWN_LINES);
    let error = if at < lines.len() {
        lines[at].as_str()
    } else {
        ""
    };
    let mut text = failure_summary(compiler, error, &messages);
    for line in &lines[start..end] {
        text.push('\n');
        text.push_str(line);
    }
    if end < lines.len() {
        let more = decimal(lines.len() - end, 1);
        text.push_str(&cat(&["\n[... ", &more, " more lines of its output]"]));
    }
    text.push('\n');
    text.push_str(&kept);
    fail(&text)
}

/// Where the first error starts, with the lines before it that say where
/// it is (the "In file included from" chain, "In function"), and its line.
fn first_error(lines: &[String]) -> (usize, usize) {
    let mut at = 0;
    while at < lines.len() && !is_error_line(&lines[at]) {
        at += 1;
    }
    if at == lines.len() {
        return (0, 0);
    }
    let mut start = at;
    while start > 0 && at - start < 10 {
        let line = lines[start - 1].as_str();
        let mut indent = 0;
        while indent < line.len() && line.as_bytes()[indent] == b' ' {
            indent += 1;
        }
        let context = begins(line, "In file included from")
            || begins(&line[indent..], "from ")
            || has(line, ": In ")
            || has(line, "In instantiation of");
        if !context {
            break;
        }
        start -= 1;
    }
    (start, at)
}

fn is_error_line(line: &str) -> bool {
    has(line, "error:") || has(line, ": error C") || has(line, "error D")
}

/// The first line of a failure: what is wrong, and what to do about it.
fn failure_summary(compiler: &Compiler, error: &str, messages: &str) -> String {
    let found = describe(compiler);
    let var = if compiler.origin == "PATH" || compiler.origin == "Visual Studio" {
        "CXX"
    } else {
        compiler.origin.as_str()
    };
    if let Some((oldest, advice)) = minimum(&compiler.family) {
        let (major, minor) = compiler.version;
        if major < oldest.0 || (major == oldest.0 && minor < oldest.1) {
            return cat(&[
                "needs a C++20 compiler: found ",
                &found,
                "; install ",
                advice,
                ", or set ",
                var,
            ]);
        }
    }
    let std_flag = if compiler.msvc {
        "/std:c++20"
    } else {
        "-std=c++20"
    };
    let mut at = 0;
    while at < messages.len() {
        let (line, next) = line_at(messages, at);
        at = next;
        let rejected = has(line, "unrecognized")
            || has(line, "unknown")
            || has(line, "invalid")
            || has(line, "ignoring");
        if rejected && has(line, std_flag) {
            return cat(&[
                "needs a C++20 compiler: ",
                &found,
                " does not know ",
                std_flag,
                "; install g++ 10, clang++ 10 or Visual Studio 2019 16.11 or later, or set ",
                var,
            ]);
        }
    }
    // Standard headers have no `.h` or folder; the core's own do.
    let header = missing_header(error);
    let plain = find_byte(header, b'.').is_none() && find_byte(header, b'/').is_none();
    if !header.is_empty() && plain {
        let how = if compiler.msvc {
            "run cargo from a Developer Command Prompt or set INCLUDE"
        } else {
            "install the C++ standard library for it (on Debian or Ubuntu: the g++ package, \
             or libc++-dev for -stdlib=libc++)"
        };
        return cat(&[
            &found,
            " does not find the C++ standard library headers: ",
            how,
            ", or set ",
            var,
            " to a complete C++20 toolchain",
        ]);
    }
    let flags = match &compiler.user_flags {
        Some((flags, var)) if !trim(flags).is_empty() => {
            cat(&[" with ", var, " `", trim(flags), "`"])
        }
        _ => String::new(),
    };
    cat(&[
        "the C++ core did not compile with ",
        &found,
        &flags,
        ": check the error below; set ",
        var,
        " to another C++20 compiler, or report it with the full log",
    ])
}

/// The header an error says is missing: clang's `'new' file not found`,
/// GCC's `new: No such file or directory`, MSVC's `Cannot open include file:
/// 'new'`; empty for other errors.
fn missing_header(error: &str) -> &str {
    let missing = has(error, "file not found")
        || has(error, "No such file or directory")
        || has(error, "Cannot open include file");
    if !missing {
        return "";
    }
    let mut rest = error;
    while let Some(at) = find_text(rest, "error") {
        rest = &rest[at + 5..];
    }
    let Some(at) = find_text(rest, ": ") else {
        return "";
    };
    let rest = &rest[at + 2..];
    let (rest, end) = match find_byte(rest, b'\'') {
        Some(at) => (&rest[at + 1..], b'\''),
        None => (rest, b':'),
    };
    match find_byte(rest, end) {
        Some(at) => &rest[..at],
        None => rest,
    }
}

/// Whether the core is linked as a whole archive, whose members the linker
/// takes without the archive's symbol index: GNU ld, gold and lld do so,
/// and every member is needed anyway. So on Linux the archive is written
/// without an index. GNU `ar` builds one by opening each member through its
/// plugins, which where clang is installed means loading LLVM's gold plugin
/// and all of LLVM with it: about 20 ms at the end of every build, for one
/// object as for four. Elsewhere (ld64, lib.exe) the archive keeps its index.
fn whole_archive(target: &str) -> bool {
    has(target, "linux")
}

fn archive(compiler: &Compiler, objects: &[String], out_dir: &str, target: &str) {
    let (ar, origin) = if let Some(found) = target_env("AR", target, false) {
        found
    } else {
        let default = match &compiler.archiver {
            Some(lib) => lib.as_str(),
            None if compiler.msvc && matches!(compiler.family, Family::Clang) => "llvm-lib",
            None if is_msvc_target(target) => "lib.exe",
            None => "ar",
        };
        (default.to_string(), "AR".to_string())
    };
    // rustc looks for NAME.lib on msvc targets and libNAME.a elsewhere.
    let lib = if is_msvc_target(target) {
        cat(&[out_dir, "/", LIB, ".lib"])
    } else {
        cat(&[out_dir, "/lib", LIB, ".a"])
    };
    // `ar r` keeps members it is not given, so start from nothing.
    let _ = fs::remove_file(lib.as_str());
    let (program, words) = split_command(&ar);
    let mut command = Command::new(program.as_str());
    for word in &words {
        command.arg(word.as_str());
    }
    visual_studio::set_env(&mut command, &compiler.env);
    let name = tool_name(&program);
    if name == "lib" || begins(&name, "llvm-lib") {
        command.arg("/NOLOGO").arg(cat(&["/OUT:", &lib]).as_str());
    } else {
        let flags = if whole_archive(target) { "crS" } else { "crs" };
        command.arg(flags).arg(lib.as_str());
    }
    for object in objects {
        command.arg(object.as_str());
    }
    match command.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&cat(&[
            "archiving the C++ core failed with `",
            &ar,
            "`: set ",
            &origin,
            " to a working archiver\n",
            &describe_command(&command),
            "\n",
            &lossy(&output.stdout),
            &lossy(&output.stderr),
        ])),
        Err(e) => fail(&cat(&[
            "the archiver `",
            &ar,
            "` does not run (",
            &show(&e),
            "): install it, or set ",
            &origin,
            " to an archiver (ar, llvm-ar, lib.exe, llvm-lib)",
        ])),
    }
}

/// A command line as std shows it: quoted, with the variables set for it.
fn describe_command(command: &Command) -> String {
    format!("{command:?}")
}

/// The C++ standard library to link; `CXXSTDLIB` and its host forms
/// override (empty: none). rustc's msvc targets link it by themselves; Apple
/// systems, FreeBSD, OpenBSD and Android ship clang with libc++; NetBSD,
/// `DragonFly`, `MinGW` and Linux use GCC's libstdc++.
fn cxx_runtime(target: &str) -> Option<String> {
    if let Some((lib, _)) = target_env("CXXSTDLIB", target, true) {
        let lib = trim(&lib);
        return if lib.is_empty() {
            None
        } else {
            Some(lib.to_string())
        };
    }
    let runtime = if is_msvc_target(target) {
        return None;
    } else if has(target, "android") {
        "c++_shared"
    } else if has(target, "apple")
        || has(target, "freebsd")
        || has(target, "openbsd")
        || has(target, "windows-gnullvm")
    {
        "c++"
    } else {
        "stdc++"
    };
    Some(runtime.to_string())
}

fn fail(message: &str) -> ! {
    let text = cat(&["error: ", message, "\n"]);
    let _ = std::io::stderr().write_all(text.as_bytes());
    std::process::exit(1);
}
