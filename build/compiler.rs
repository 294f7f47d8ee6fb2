//! Finding the host's C++ compiler and learning what it is.
//!
//! `CXX` (in its host forms) wins. On msvc hosts the Visual Studio tools
//! are looked for (`visual_studio`), then `clang-cl`. Elsewhere clang++ is
//! preferred when the user chose neither a compiler nor flags, then the
//! first of `c++`, `g++`, `clang++` (`g++` first for MinGW) that runs.

use crate::report::fail;
use crate::text::{cat, has, show};
use crate::{vars, visual_studio};
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Stdio};

// No derives outside tests: each impl makes rustc check it against all of
// std's.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Family {
    Gcc,
    Clang,
    AppleClang,
    Msvc,
    Unknown,
}

/// The compiler chosen, and what it needs to run.
pub struct Compiler {
    pub program: String,
    /// Leading arguments it was given with (`CXX="ccache g++"`).
    pub args: Vec<String>,
    /// Where it came from, for messages: a variable's name, "PATH" or
    /// "Visual Studio".
    pub origin: String,
    /// Whether it takes MSVC-style arguments (cl.exe, clang-cl).
    pub msvc: bool,
    pub family: Family,
    pub version: (usize, usize),
    /// What it builds for by default: clang's `Target:` triple, or the
    /// architecture cl.exe's banner ends with (`x64`); empty if unknown.
    pub builds_for: String,
    /// Variables the compiler and archiver need (PATH, INCLUDE and LIB for
    /// Visual Studio tools found outside a developer prompt).
    #[cfg(any(windows, mishapkit_all_hosts))]
    pub env: Vec<(String, String)>,
    /// The archiver that belongs to it, when it was found with one (Visual
    /// Studio's).
    #[cfg(any(windows, mishapkit_all_hosts))]
    pub archiver: Option<String>,
    /// The user's flags and the variable they came from, for messages.
    pub user_flags: Option<(String, String)>,
    /// `clang++ --version` while it runs: the preferred clang++ is used
    /// before its family and version are known (see `preferred_clang`).
    pub version_run: Option<Child>,
}

impl Compiler {
    pub fn new(program: &str, args: Vec<String>, origin: &str) -> Compiler {
        let name = tool_name(launched(program, &args));
        Compiler {
            program: program.to_string(),
            args,
            origin: origin.to_string(),
            msvc: name == "cl" || name.starts_with("clang-cl"),
            family: Family::Unknown,
            version: (0, 0),
            builds_for: String::new(),
            #[cfg(any(windows, mishapkit_all_hosts))]
            env: Vec::new(),
            #[cfg(any(windows, mishapkit_all_hosts))]
            archiver: None,
            user_flags: None,
            version_run: None,
        }
    }

    /// A command that runs it, with its leading arguments and variables.
    pub fn command(&self) -> ManuallyDrop<Command> {
        let mut command = command(&self.program);
        for arg in &self.args {
            command.arg(arg);
        }
        self.set_env(&mut command);
        command
    }

    /// Sets the variables it and its archiver need.
    pub fn set_env(&self, command: &mut Command) {
        #[cfg(any(windows, mishapkit_all_hosts))]
        for (name, value) in &self.env {
            command.env(name, value);
        }
        let _ = (self, command);
    }
}

/// A command for `program`, never dropped: `Command`'s drop code (its
/// variables' map) is 2,100 lines of LLVM IR, 37 M instructions (3.6%) of
/// rustc's compile of the script (bench/build-script-cost). What a command
/// holds (its arguments, a log file opened close-on-exec) goes when the
/// script ends, soon after.
pub fn command(program: &str) -> ManuallyDrop<Command> {
    ManuallyDrop::new(Command::new(program))
}

/// The compiler a launcher such as ccache or sccache runs: its first word.
fn launched<'a>(program: &'a str, args: &'a [String]) -> &'a str {
    match args.first() {
        Some(first) if matches!(tool_name(program).as_str(), "ccache" | "sccache") => first,
        _ => program,
    }
}

/// A program's file name, lower case and without `.exe`, to tell compilers
/// and archivers apart by name.
pub fn tool_name(program: &str) -> String {
    let start = match last_separator(program) {
        Some(at) => at + 1,
        None => 0,
    };
    let name = program[start..].to_ascii_lowercase();
    match name.strip_suffix(".exe") {
        Some(stem) => stem.to_string(),
        None => name,
    }
}

/// The folder a program was named in, if it was named with one.
#[cfg(any(windows, mishapkit_all_hosts))]
pub fn folder_of(program: &str) -> Option<&str> {
    Some(&program[..last_separator(program)?])
}

/// A loop: `rfind` with two chars adds 650 lines of LLVM IR, `rposition`
/// 250 (5 M instructions).
fn last_separator(path: &str) -> Option<usize> {
    let bytes = path.as_bytes();
    let mut at = bytes.len();
    while at > 0 {
        at -= 1;
        if bytes[at] == b'/' || bytes[at] == b'\\' {
            return Some(at);
        }
    }
    None
}

pub fn is_msvc_target(target: &str) -> bool {
    has(target, "windows-msvc")
}

pub fn find(target: &str) -> Compiler {
    if let Some((cxx, var)) = vars::host_var("CXX", target, false) {
        let names_a_file = Path::new(cxx.trim_ascii()).is_file();
        let (program, args) = vars::split_command(&cxx, names_a_file);
        let compiler = match probe(&program, args, &var) {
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
        if let Err(e) = visual_studio::check_arch(&compiler, target) {
            fail(&cat(&[
                "`",
                &cxx,
                "` (from ",
                &var,
                ") ",
                &e,
                ", or set ",
                &var,
                " to another",
            ]));
        }
        return compiler;
    }
    // A build script runs on the host it was built for, for that host.
    #[cfg(any(windows, mishapkit_all_hosts))]
    if is_msvc_target(target) {
        return visual_studio::find(target);
    }
    // MinGW installs g++ under that name; macOS and the BSDs ship clang as c++.
    #[cfg(any(windows, mishapkit_all_hosts))]
    if has(target, "windows-gnu") {
        return first_on_path(&["g++", "c++", "clang++"]);
    }
    match preferred_clang(target) {
        Some(clang) => clang,
        None => first_on_path(&["c++", "g++", "clang++"]),
    }
}

/// The first of three compilers that runs.
pub fn first_on_path(candidates: &[&str; 3]) -> Compiler {
    for candidate in candidates {
        if let Ok(compiler) = probe(candidate, Vec::new(), "PATH") {
            return compiler;
        }
    }
    let [a, b, c] = candidates;
    fail(&cat(&["no C++ compiler found: none of `", a, "`, `", b, "`, `", c, "` runs; install a C++20 compiler (g++ 10 or later, or clang++ 10 or later; on Debian or Ubuntu: apt-get install g++) or set CXX to one"]))
}

/// clang++, when it is installed and the user chose neither a compiler nor
/// flags (flags written for the system's c++ may not suit another): it
/// compiles the core at -O0 in about three quarters of g++'s time. It is
/// used straight away, while its `--version` runs: it must be a clang++ of
/// release 10 or later (the core needs no C++ standard library, so one
/// without libstdc++'s headers is as fit), but that is checked only when
/// the core fails to compile with it, since checking first would keep
/// every unit waiting for a compiler run.
fn preferred_clang(target: &str) -> Option<Compiler> {
    // Apple's clang++ is no other compiler than its c++, which stays first.
    if has(target, "apple") || vars::host_var("CXXFLAGS", target, true).is_some() {
        return None;
    }
    let Ok(run) = command("clang++")
        .arg("--version")
        .stdout(Stdio::piped())
        .spawn()
    else {
        return None;
    };
    let mut compiler = Compiler::new("clang++", Vec::new(), "PATH");
    compiler.family = Family::Clang;
    compiler.version_run = Some(run);
    Some(compiler)
}

/// Waits for the preferred clang++'s `--version` and learns from it;
/// whether it is a clang++ recent enough to prefer.
pub fn learn_version(compiler: &mut Compiler) -> bool {
    let Some(run) = compiler.version_run.take() else {
        return true;
    };
    let output = match run.wait_with_output() {
        Ok(output) if output.status.success() => output,
        _ => return false,
    };
    learn(compiler, &String::from_utf8_lossy(&output.stdout), false);
    matches!(compiler.family, Family::Clang) && compiler.version.0 >= 10
}

/// Runs the compiler to learn what it is. cl.exe has no --version: run bare,
/// it names its version on stderr, in English only when asked to.
pub fn probe(program: &str, args: Vec<String>, origin: &str) -> Result<Compiler, String> {
    identify(Compiler::new(program, args, origin))
}

/// Runs a compiler with its variables set (a cross cl.exe runs only with
/// its host's folder on PATH) to learn what it is.
pub fn identify(mut compiler: Compiler) -> Result<Compiler, String> {
    let bare_cl = tool_name(launched(&compiler.program, &compiler.args)) == "cl";
    let mut command = compiler.command();
    if bare_cl {
        command.env("VSLANG", "1033");
    } else {
        command.arg("--version");
    }
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => return Err(show(&e)),
    };
    if !bare_cl && !output.status.success() {
        return Err(cat(&["`--version` failed with ", &show(&output.status)]));
    }
    let text = String::from_utf8_lossy(if bare_cl {
        &output.stderr
    } else {
        &output.stdout
    });
    learn(&mut compiler, &text, bare_cl);
    Ok(compiler)
}

fn learn(compiler: &mut Compiler, text: &str, cl: bool) {
    let (family, version, builds_for) = parse_version(text, cl);
    compiler.family = family;
    compiler.version = version;
    compiler.builds_for = builds_for.to_string();
}

/// The family, version and default target from `--version` output: `g++
/// (Debian 12.2.0-14) 12.2.0`, `Debian clang version 14.0.6` and its
/// `Target:` line, `Apple clang version 15.0.0 (...)`, or cl's `Microsoft
/// (R) C/C++ Optimizing Compiler Version 19.29.30133 for x64` (in whatever
/// language: the number is the first word outside parentheses that starts
/// with a digit, the architecture the last word of its line).
pub fn parse_version(text: &str, cl: bool) -> (Family, (usize, usize), &str) {
    let lines = crate::text::lines(text);
    let first = if lines.is_empty() { "" } else { lines[0] };
    let (family, line) = if cl {
        let mut found = "";
        for &line in &lines {
            if version_word(line).is_some() {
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
    let mut builds_for = "";
    if cl {
        for word in crate::text::words(line) {
            builds_for = word;
        }
    } else {
        for line in &lines {
            if let Some(target) = line.strip_prefix("Target:") {
                builds_for = target.trim_ascii();
                break;
            }
        }
    }
    let Some(number) = version_word(line) else {
        return (Family::Unknown, (0, 0), builds_for);
    };
    // `12.2.0`, `14.0.0-1ubuntu1`, `12-posix` (MinGW), `19.29.30133`.
    let (major, rest) = leading_number(number);
    let minor = match rest.strip_prefix(".") {
        Some(rest) => leading_number(rest).0,
        None => 0,
    };
    (family, (major, minor), builds_for)
}

fn leading_number(text: &str) -> (usize, &str) {
    let mut end = 0;
    while end < text.len() && text.as_bytes()[end].is_ascii_digit() {
        end += 1;
    }
    let n = crate::text::number(&text[..end]).unwrap_or(0);
    (n, &text[end..])
}

/// The first word outside parentheses that starts with a digit.
fn version_word(line: &str) -> Option<&str> {
    let mut depth = 0usize;
    for word in crate::text::words(line) {
        let outside = depth == 0;
        for byte in word.bytes() {
            match byte {
                b'(' => depth += 1,
                b')' => depth = depth.saturating_sub(1),
                _ => {}
            }
        }
        if outside && word.as_bytes()[0].is_ascii_digit() {
            return Some(word);
        }
    }
    None
}

/// The oldest release of a family with the C++20 support the core uses, and
/// what to tell the user to install.
pub fn minimum(family: &Family) -> Option<((usize, usize), &'static str)> {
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
pub fn describe(compiler: &Compiler) -> String {
    let (family, short) = match compiler.family {
        Family::Gcc => ("g++", "g++"),
        Family::Clang if compiler.msvc => ("clang-cl", "clang-cl"),
        Family::Clang => ("clang++", "clang++"),
        Family::AppleClang => ("Apple clang", "clang"),
        Family::Msvc => ("cl.exe", "cl"),
        Family::Unknown => return cat(&["`", &compiler.program, "`"]),
    };
    let (major, minor) = compiler.version;
    let text = format!("{family} {major}.{minor}");
    if tool_name(&compiler.program).starts_with(short) {
        text
    } else {
        cat(&[&text, " (`", &compiler.program, "`)"])
    }
}

#[cfg(test)]
#[allow(clippy::type_complexity)]
mod tests {
    use super::*;

    #[test]
    fn versions_families_and_targets_from_any_banner() {
        let cases: &[(&str, bool, Family, (usize, usize), &str)] = &[
            ("g++ (Debian 12.2.0-14) 12.2.0\nCopyright", false, Family::Gcc, (12, 2), ""),
            ("g++ (GCC) 13.2.1 20230801", false, Family::Gcc, (13, 2), ""),
            ("g++ (Ubuntu 9.4.0-1ubuntu1~20.04.2) 9.4.0", false, Family::Gcc, (9, 4), ""),
            ("x86_64-w64-mingw32-g++-posix (GCC) 12-posix", false, Family::Gcc, (12, 0), ""),
            (
                "Ubuntu clang version 14.0.0-1ubuntu1.1\nTarget: x86_64-pc-linux-gnu\nThread model: posix",
                false,
                Family::Clang,
                (14, 0),
                "x86_64-pc-linux-gnu",
            ),
            (
                "Apple clang version 15.0.0 (clang-1500.0.40.1)\nTarget: arm64-apple-darwin23.1.0",
                false,
                Family::AppleClang,
                (15, 0),
                "arm64-apple-darwin23.1.0",
            ),
            (
                "Microsoft (R) C/C++ Optimizing Compiler Version 19.40.33811 for x64\nCopyright (C) Microsoft Corporation.",
                true,
                Family::Msvc,
                (19, 40),
                "x64",
            ),
            (
                "Compilateur d'optimisation Microsoft (R) C/C++ version 19.29.30133 pour x86",
                true,
                Family::Msvc,
                (19, 29),
                "x86",
            ),
            (
                "Microsoft (R) C/C++-Optimierungscompiler Version 19.38.33130 für ARM64",
                true,
                Family::Msvc,
                (19, 38),
                "ARM64",
            ),
            ("usage: cc [options]", false, Family::Unknown, (0, 0), ""),
            ("", true, Family::Unknown, (0, 0), ""),
        ];
        for (text, cl, family, version, target) in cases {
            let (found, found_version, found_target) = parse_version(text, *cl);
            assert_eq!(
                (&found, found_version, found_target),
                (family, *version, *target),
                "{text}"
            );
        }
    }

    #[test]
    fn tools_are_told_apart_by_name() {
        let cases = [
            (
                "C:\\VS\\bin\\HostX64\\x64\\CL.EXE",
                "cl",
                Some("C:\\VS\\bin\\HostX64\\x64"),
            ),
            ("/usr/bin/clang-cl-14", "clang-cl-14", Some("/usr/bin")),
            ("g++", "g++", None),
        ];
        for (program, name, folder) in cases {
            assert_eq!(
                (tool_name(program).as_str(), folder_of(program)),
                (name, folder)
            );
        }
        let ccache = Compiler::new("ccache", vec!["cl.exe".to_string()], "CXX");
        assert!(ccache.msvc);
        assert!(!Compiler::new("clang++", Vec::new(), "PATH").msvc);
        assert!(Compiler::new("/opt/clang-cl.exe", Vec::new(), "CXX").msvc);
    }

    #[test]
    fn descriptions_name_the_program_when_its_name_says_less() {
        let mut compiler = Compiler::new("c++", Vec::new(), "PATH");
        compiler.family = Family::Gcc;
        compiler.version = (12, 2);
        assert_eq!(describe(&compiler), "g++ 12.2 (`c++`)");
        compiler.program = "/usr/bin/g++-12".to_string();
        assert_eq!(describe(&compiler), "g++ 12.2");
        compiler.family = Family::Unknown;
        assert_eq!(describe(&compiler), "`/usr/bin/g++-12`");
    }
}
