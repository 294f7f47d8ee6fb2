//! Compile-fail and run-pass cases, each compiled by rustc as a user's crate
//! would be: edition 2021, a binary crate (so a case needs `fn main`), with
//! the companion as its one dependency (`--extern mishapkit=...`, and
//! `-L dependency=...` for the derive's proc-macro library).
//!
//! A case is `tests/ui/NAME.rs` or `tests/ui-gen/NAME.rs`. The compiler's
//! stderr is compared with `NAME.stderr` beside it after normalising paths
//! only: the case's directory becomes `$DIR`, the cargo target directory
//! `$TARGET`, the workspace `$WORKSPACE` and the standard library sources
//! `$RUST` (whose line and column become `LL:CC`, as they move with every
//! toolchain). A mismatch prints a line diff.
//!
//! Comment lines at the very top of a case select options:
//! - `// run-pass`: the case must compile (with stderr equal to `NAME.stderr`,
//!   or empty when there is no such file), then run and exit with status 0,
//!   printing what `NAME.stdout` holds (or nothing). It runs with
//!   `RUST_LIB_BACKTRACE=1`, so `Backtrace::capture` captures.
//! - `// run-fail`: as `run-pass`, but the program must exit with status 1,
//!   which is what a `main` returning `Err` gives (a panic gives 101), and
//!   print on stderr what `NAME.run.stderr` holds (or nothing).
//! - `// rustc-bootstrap`: rustc runs with `RUSTC_BOOTSTRAP=1`, against a
//!   companion built the same way, so the case may enable
//!   `#![feature(error_generic_member_access)]`.
//!
//! Without `run-pass` or `run-fail`, a case must fail to compile.
//!
//! A run's stdout and stderr are normalised as the compiler's stderr is, and
//! besides, the frames of a backtrace, which differ from build to build,
//! become one line `$FRAMES`: that is every line starting with a space that
//! follows a line `Stack backtrace:`.
//!
//! Environment:
//! - `MISHAPKIT_BLESS=1` writes the actual output into `NAME.stderr` (and
//!   `NAME.stdout` for cases that run, `NAME.run.stderr` for run-fail ones)
//!   instead of comparing; an empty output removes the file.
//! - `MISHAPKIT_UI_FILTER=TEXT` runs only the cases whose path contains TEXT.
//! - `CARGO` (set by cargo for tests) builds the companion, into a target
//!   directory of its own (`mishapkit-ui`, `mishapkit-ui-bootstrap`) beside
//!   the one the tests were built in; `RUSTC` names the compiler for the
//!   cases (default `rustc`).
#![deny(warnings)]

use std::collections::BTreeMap;
use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::{Mutex, OnceLock};
use std::thread;

#[test]
fn ui() {
    run_cases("ui");
}

#[test]
fn ui_gen() {
    run_cases("ui-gen");
}

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");

// The companion as a user's crate links it: the rlib for `--extern` and the
// directories holding it and the derive's shared library.
struct Companion {
    rlib: PathBuf,
    dependency_dirs: Vec<PathBuf>,
    target_dir: PathBuf,
}

#[derive(Default)]
struct Options {
    expect: Expect,
    bootstrap: bool,
}

// What a case must do once compiled, if it compiles at all.
#[derive(Default, Clone, Copy, PartialEq, Eq)]
enum Expect {
    #[default]
    CompileFail,
    RunPass,
    RunFail,
}

fn run_cases(dir_name: &str) {
    let dir = Path::new(MANIFEST_DIR).join("tests").join(dir_name);
    let filter = env::var("MISHAPKIT_UI_FILTER").unwrap_or_default();
    let mut cases: Vec<PathBuf> = match fs::read_dir(&dir) {
        Ok(entries) => entries
            .filter_map(Result::ok)
            .map(|entry| entry.path())
            .filter(|path| path.extension().is_some_and(|ext| ext == "rs"))
            .filter(|path| path.to_string_lossy().contains(&filter))
            .collect(),
        Err(_) => Vec::new(),
    };
    cases.sort();
    if cases.is_empty() {
        eprintln!("no cases in {}", dir.display());
        return;
    }

    let next = AtomicUsize::new(0);
    let failures = Mutex::new(BTreeMap::new());
    let workers = thread::available_parallelism()
        .map_or(4, usize::from)
        .min(cases.len());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let index = next.fetch_add(1, Ordering::Relaxed);
                let Some(case) = cases.get(index) else { break };
                if let Err(report) = check_case(dir_name, case) {
                    failures.lock().unwrap().insert(case.clone(), report);
                }
            });
        }
    });

    let failures = failures.into_inner().unwrap();
    for report in failures.values() {
        eprintln!("{report}");
    }
    assert!(
        failures.is_empty(),
        "{} of {} cases in tests/{dir_name} failed: {}",
        failures.len(),
        cases.len(),
        failures
            .keys()
            .map(|path| file_name(path))
            .collect::<Vec<_>>()
            .join(", "),
    );
}

fn check_case(dir_name: &str, case: &Path) -> Result<(), String> {
    let source = fs::read_to_string(case).map_err(|e| format!("{}: {e}", case.display()))?;
    let options = read_options(&source);
    let companion = if options.bootstrap {
        bootstrap_companion()
    } else {
        companion()
    }
    .as_ref()
    .map_err(Clone::clone)?;
    let name = file_name(case);
    let stem = name.trim_end_matches(".rs");
    let scratch = companion.target_dir.join("cases").join(dir_name);
    fs::create_dir_all(&scratch).map_err(|e| format!("{}: {e}", scratch.display()))?;
    let binary = scratch.join(stem);

    let relative = format!("tests/{dir_name}/{name}");
    let mut rustc = Command::new(env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc")));
    rustc
        .current_dir(MANIFEST_DIR)
        .args(["--edition=2021", "--crate-type=bin", "--color=never"])
        .arg(format!("--crate-name={}", stem.replace('-', "_")))
        .arg("--extern")
        .arg(arg_pair("mishapkit=", &companion.rlib));
    for dir in &companion.dependency_dirs {
        rustc.arg("-L").arg(arg_pair("dependency=", dir));
    }
    rustc.arg("-o").arg(&binary).arg(&relative);
    if options.bootstrap {
        rustc.env("RUSTC_BOOTSTRAP", "1");
    }
    let compiled = output_of(&mut rustc)?;
    let stderr = normalize(
        &String::from_utf8_lossy(&compiled.stderr),
        dir_name,
        companion,
    );

    let mut report = String::new();
    compare(&case.with_extension("stderr"), &stderr, &mut report);
    let runs = options.expect != Expect::CompileFail;
    match (runs, compiled.status.success()) {
        (false, true) => report.push_str("expected a compile error, but the case compiled\n"),
        (true, false) => report.push_str("expected the case to compile\n"),
        (true, true) => {
            let ran = output_of(
                Command::new(&binary)
                    .current_dir(&scratch)
                    .env("RUST_LIB_BACKTRACE", "1"),
            )?;
            let stdout = normalize_run(&String::from_utf8_lossy(&ran.stdout), dir_name, companion);
            let stderr = normalize_run(&String::from_utf8_lossy(&ran.stderr), dir_name, companion);
            let expected_code = match options.expect {
                Expect::RunFail => 1,
                Expect::RunPass | Expect::CompileFail => 0,
            };
            // What a failing `main` prints is the point of a run-fail case;
            // elsewhere stderr is only there to explain a failure.
            let check_stderr = options.expect == Expect::RunFail;
            if ran.status.code() != Some(expected_code) {
                let _ = writeln!(
                    report,
                    "expected the program to exit with status {expected_code}; it ended with {}",
                    ran.status,
                );
                if !check_stderr {
                    let _ = writeln!(report, "its stderr:\n{stderr}");
                }
            }
            compare(&case.with_extension("stdout"), &stdout, &mut report);
            if check_stderr {
                compare(&case.with_extension("run.stderr"), &stderr, &mut report);
            }
        }
        (false, false) => {}
    }
    if report.is_empty() {
        Ok(())
    } else {
        Err(format!("---- {relative} ----\n{report}"))
    }
}

fn read_options(source: &str) -> Options {
    let mut options = Options::default();
    for line in source
        .lines()
        .map(str::trim)
        .take_while(|line| line.starts_with("//"))
    {
        match line.trim_start_matches('/').trim() {
            "run-pass" => options.expect = Expect::RunPass,
            "run-fail" => options.expect = Expect::RunFail,
            "rustc-bootstrap" => options.bootstrap = true,
            _ => {}
        }
    }
    options
}

// Checks `actual` against the file (a missing file expects nothing), or
// rewrites the file when blessing. Appends a description of any mismatch.
fn compare(expected_path: &Path, actual: &str, report: &mut String) {
    let expected = fs::read_to_string(expected_path).unwrap_or_default();
    if expected == actual {
        return;
    }
    if env::var_os("MISHAPKIT_BLESS").is_some_and(|value| value != "0") {
        let written = if actual.is_empty() {
            fs::remove_file(expected_path)
        } else {
            fs::write(expected_path, actual)
        };
        if let Err(e) = written {
            let _ = writeln!(report, "cannot bless {}: {e}", expected_path.display());
        }
        return;
    }
    let _ = writeln!(
        report,
        "{} differs (- expected, + actual; MISHAPKIT_BLESS=1 accepts the actual output):",
        file_name(expected_path)
    );
    report.push_str(&line_diff(&expected, actual));
}

// The case's directory, the target directory, the workspace and the standard
// library's sources become placeholders; nothing else is touched.
fn normalize(text: &str, dir_name: &str, companion: &Companion) -> String {
    let manifest = Path::new(MANIFEST_DIR);
    let workspace = manifest.parent().unwrap_or(manifest);
    let case_dir = manifest.join("tests").join(dir_name);
    let target = companion
        .target_dir
        .parent()
        .unwrap_or(&companion.target_dir);
    let text = text
        .replace(&format!("{}/", case_dir.display()), "$DIR/")
        .replace(&format!("tests/{dir_name}/"), "$DIR/")
        .replace(&target.display().to_string(), "$TARGET")
        .replace(&workspace.display().to_string(), "$WORKSPACE");
    replace_std_paths(&text)
}

// A program's output: paths as in the compiler's, and the frames after each
// `Stack backtrace:` line folded into `$FRAMES`.
fn normalize_run(text: &str, dir_name: &str, companion: &Companion) -> String {
    let mut out = String::with_capacity(text.len());
    let mut after_header = false;
    let mut folded = false;
    for line in normalize(text, dir_name, companion).split_inclusive('\n') {
        if after_header && line.starts_with(' ') {
            if !folded {
                out.push_str("$FRAMES\n");
                folded = true;
            }
            continue;
        }
        after_header = line.trim_end_matches('\n') == "Stack backtrace:";
        folded = false;
        out.push_str(line);
    }
    out
}

// Std's sources show as `/rustc/<commit>/library/...` without rust-src, or
// under the sysroot's `lib/rustlib/src/rust/` with it.
fn replace_std_paths(text: &str) -> String {
    let mut out = String::with_capacity(text.len());
    for line in text.split_inclusive('\n') {
        let mut line = line.to_string();
        if let Some(start) = line.find("/rustc/") {
            let hash_start = start + "/rustc/".len();
            let hash_len = line[hash_start..]
                .chars()
                .take_while(char::is_ascii_hexdigit)
                .count();
            if hash_len >= 7 && line[hash_start + hash_len..].starts_with('/') {
                line.replace_range(start..hash_start + hash_len, "$RUST");
            }
        }
        let marker = "/lib/rustlib/src/rust";
        if let Some(end) = line.find(marker) {
            let start = line[..end]
                .rfind([' ', '`', '\'', '('])
                .map_or(0, |i| i + 1);
            line.replace_range(start..end + marker.len(), "$RUST");
        }
        hide_std_position(&mut line);
        out.push_str(&line);
    }
    out
}

// Where in std a note points moves with every toolchain and says nothing
// about the derive: `$RUST/library/x.rs:1186:0` becomes `...x.rs:LL:CC`.
fn hide_std_position(line: &mut String) {
    let Some(start) = line.find("$RUST/") else {
        return;
    };
    let Some(rs) = line[start..].find(".rs:").map(|i| start + i + ".rs".len()) else {
        return;
    };
    let digits_or_colons = line[rs..]
        .find(|c: char| !c.is_ascii_digit() && c != ':')
        .map_or(line.len(), |i| rs + i);
    if line[rs..digits_or_colons].matches(':').count() == 2 {
        line.replace_range(rs..digits_or_colons, ":LL:CC");
    }
}

// A line diff from the longest common subsequence, small files only.
fn line_diff(expected: &str, actual: &str) -> String {
    let old: Vec<&str> = expected.lines().collect();
    let new: Vec<&str> = actual.lines().collect();
    let mut common = vec![vec![0_usize; new.len() + 1]; old.len() + 1];
    for i in (0..old.len()).rev() {
        for j in (0..new.len()).rev() {
            common[i][j] = if old[i] == new[j] {
                common[i + 1][j + 1] + 1
            } else {
                common[i + 1][j].max(common[i][j + 1])
            };
        }
    }
    let mut out = String::new();
    let (mut i, mut j) = (0, 0);
    while i < old.len() || j < new.len() {
        if i < old.len() && j < new.len() && old[i] == new[j] {
            let _ = writeln!(out, "  {}", old[i]);
            i += 1;
            j += 1;
        } else if i < old.len() && (j == new.len() || common[i + 1][j] >= common[i][j + 1]) {
            let _ = writeln!(out, "- {}", old[i]);
            i += 1;
        } else {
            let _ = writeln!(out, "+ {}", new[j]);
            j += 1;
        }
    }
    if !expected.is_empty()
        && !actual.is_empty()
        && expected.ends_with('\n') != actual.ends_with('\n')
    {
        out.push_str("(the outputs differ in the final newline)\n");
    }
    out
}

fn companion() -> &'static Result<Companion, String> {
    static BUILT: OnceLock<Result<Companion, String>> = OnceLock::new();
    BUILT.get_or_init(|| build_companion(false))
}

fn bootstrap_companion() -> &'static Result<Companion, String> {
    static BUILT: OnceLock<Result<Companion, String>> = OnceLock::new();
    BUILT.get_or_init(|| build_companion(true))
}

// Builds the companion with cargo into a target directory of the harness's
// own, so that neither the cargo running these tests nor stale artifacts get
// in the way: the paths come from cargo's JSON messages of this very build.
fn build_companion(bootstrap: bool) -> Result<Companion, String> {
    let tmp = Path::new(env!("CARGO_TARGET_TMPDIR"));
    let target_root = tmp.parent().unwrap_or(tmp);
    let target_dir = target_root.join(if bootstrap {
        "mishapkit-ui-bootstrap"
    } else {
        "mishapkit-ui"
    });
    let manifest = Path::new(MANIFEST_DIR).join("Cargo.toml");
    let mut cargo = Command::new(env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo")));
    cargo
        .args([
            "build",
            "--quiet",
            "--message-format=json",
            "-p",
            "mishapkit",
            "--manifest-path",
        ])
        .arg(&manifest)
        .arg("--target-dir")
        .arg(&target_dir);
    if bootstrap {
        cargo.env("RUSTC_BOOTSTRAP", "1");
    }
    let built = output_of(&mut cargo)?;
    if !built.status.success() {
        return Err(format!(
            "building the companion failed with {}:\n{}",
            built.status,
            String::from_utf8_lossy(&built.stderr)
        ));
    }

    let mut rlib = None;
    let mut dependency_dirs: Vec<PathBuf> = Vec::new();
    for line in String::from_utf8_lossy(&built.stdout).lines() {
        let Some(message) = json::parse(line) else {
            continue;
        };
        if message.get("reason").and_then(json::Value::as_str) != Some("compiler-artifact") {
            continue;
        }
        let target_name = message
            .get("target")
            .and_then(|t| t.get("name"))
            .and_then(json::Value::as_str);
        let files = message
            .get("filenames")
            .and_then(json::Value::as_array)
            .unwrap_or(&[]);
        for file in files
            .iter()
            .filter_map(json::Value::as_str)
            .map(PathBuf::from)
        {
            let is_rlib = file.extension().is_some_and(|ext| ext == "rlib");
            if target_name == Some("mishapkit") && is_rlib {
                rlib = Some(file.clone());
            }
            if let Some(dir) = file.parent() {
                if !dependency_dirs.iter().any(|known| known == dir) {
                    dependency_dirs.push(dir.to_path_buf());
                }
            }
        }
    }
    let rlib = rlib.ok_or("cargo reported no rlib for the companion")?;
    Ok(Companion {
        rlib,
        dependency_dirs,
        target_dir,
    })
}

fn output_of(command: &mut Command) -> Result<Output, String> {
    command.stdin(Stdio::null()).output().map_err(|e| {
        format!(
            "cannot run {}: {e}",
            Path::new(command.get_program()).display()
        )
    })
}

fn arg_pair(prefix: &str, path: &Path) -> OsString {
    let mut arg = OsString::from(prefix);
    arg.push(path);
    arg
}

fn file_name(path: &Path) -> String {
    path.file_name()
        .map(|name| name.to_string_lossy().into_owned())
        .unwrap_or_default()
}

// Just enough JSON to read cargo's messages.
mod json {
    pub enum Value {
        Null,
        Bool,
        Number,
        Str(String),
        Array(Vec<Value>),
        Object(Vec<(String, Value)>),
    }

    impl Value {
        pub fn get(&self, key: &str) -> Option<&Value> {
            match self {
                Value::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
                _ => None,
            }
        }

        pub fn as_str(&self) -> Option<&str> {
            match self {
                Value::Str(s) => Some(s),
                _ => None,
            }
        }

        pub fn as_array(&self) -> Option<&[Value]> {
            match self {
                Value::Array(items) => Some(items),
                _ => None,
            }
        }
    }

    pub fn parse(text: &str) -> Option<Value> {
        let mut parser = Parser {
            bytes: text.as_bytes(),
            pos: 0,
        };
        let value = parser.value()?;
        parser.skip_space();
        (parser.pos == parser.bytes.len()).then_some(value)
    }

    struct Parser<'a> {
        bytes: &'a [u8],
        pos: usize,
    }

    impl Parser<'_> {
        fn skip_space(&mut self) {
            while self
                .bytes
                .get(self.pos)
                .is_some_and(u8::is_ascii_whitespace)
            {
                self.pos += 1;
            }
        }

        fn eat(&mut self, byte: u8) -> bool {
            self.skip_space();
            let found = self.bytes.get(self.pos) == Some(&byte);
            if found {
                self.pos += 1;
            }
            found
        }

        fn keyword(&mut self, word: &str) -> bool {
            let found = self.bytes[self.pos..].starts_with(word.as_bytes());
            if found {
                self.pos += word.len();
            }
            found
        }

        fn value(&mut self) -> Option<Value> {
            self.skip_space();
            match *self.bytes.get(self.pos)? {
                b'{' => self.object(),
                b'[' => self.array(),
                b'"' => self.string().map(Value::Str),
                b't' => self.keyword("true").then_some(Value::Bool),
                b'f' => self.keyword("false").then_some(Value::Bool),
                b'n' => self.keyword("null").then_some(Value::Null),
                _ => self.number(),
            }
        }

        fn object(&mut self) -> Option<Value> {
            self.pos += 1;
            let mut members = Vec::new();
            if self.eat(b'}') {
                return Some(Value::Object(members));
            }
            loop {
                self.skip_space();
                let key = self.string()?;
                if !self.eat(b':') {
                    return None;
                }
                members.push((key, self.value()?));
                if self.eat(b'}') {
                    return Some(Value::Object(members));
                }
                if !self.eat(b',') {
                    return None;
                }
            }
        }

        fn array(&mut self) -> Option<Value> {
            self.pos += 1;
            let mut items = Vec::new();
            if self.eat(b']') {
                return Some(Value::Array(items));
            }
            loop {
                items.push(self.value()?);
                if self.eat(b']') {
                    return Some(Value::Array(items));
                }
                if !self.eat(b',') {
                    return None;
                }
            }
        }

        fn number(&mut self) -> Option<Value> {
            let start = self.pos;
            while self.bytes.get(self.pos).is_some_and(|b| {
                b.is_ascii_digit() || matches!(b, b'-' | b'+' | b'.' | b'e' | b'E')
            }) {
                self.pos += 1;
            }
            (self.pos > start).then_some(Value::Number)
        }

        fn string(&mut self) -> Option<String> {
            if self.bytes.get(self.pos) != Some(&b'"') {
                return None;
            }
            self.pos += 1;
            let mut out = String::new();
            loop {
                let rest = std::str::from_utf8(&self.bytes[self.pos..]).ok()?;
                let mut chars = rest.chars();
                let c = chars.next()?;
                self.pos += c.len_utf8();
                match c {
                    '"' => return Some(out),
                    '\\' => {
                        let escape = *self.bytes.get(self.pos)?;
                        self.pos += 1;
                        match escape {
                            b'n' => out.push('\n'),
                            b't' => out.push('\t'),
                            b'r' => out.push('\r'),
                            b'b' => out.push('\u{8}'),
                            b'f' => out.push('\u{c}'),
                            b'u' => out.push(self.unicode_escape()?),
                            other => out.push(char::from(other)),
                        }
                    }
                    c => out.push(c),
                }
            }
        }

        // After `\u`: four hex digits, or a surrogate pair of two escapes.
        fn unicode_escape(&mut self) -> Option<char> {
            let high = self.hex4()?;
            if !(0xD800..0xDC00).contains(&high) {
                return char::from_u32(high);
            }
            if !self.bytes[self.pos..].starts_with(b"\\u") {
                return None;
            }
            self.pos += 2;
            let low = self.hex4()?;
            char::from_u32(0x10000 + ((high - 0xD800) << 10) + (low.checked_sub(0xDC00)?))
        }

        fn hex4(&mut self) -> Option<u32> {
            let digits = std::str::from_utf8(self.bytes.get(self.pos..self.pos + 4)?).ok()?;
            self.pos += 4;
            u32::from_str_radix(digits, 16).ok()
        }
    }
}
