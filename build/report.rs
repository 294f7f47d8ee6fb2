//! What a failed build prints: first one line that says what is wrong and
//! what to do, then the start of the first error, then where the whole log is.

use crate::compile::Run;
use crate::compiler::{describe, minimum, Compiler};
use crate::text::{cat, has, show};
use std::fmt::Write as _;
use std::fs;

/// Lines shown of the first compiler error; the full log is kept in `OUT_DIR`.
const SHOWN_LINES: usize = 40;

pub fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

/// Stops the build after a compiler failure, with the runs that ended in
/// the order of their units.
pub fn compile_failure(compiler: &Compiler, runs: &[Run], out_dir: &str) -> ! {
    let mut full = String::new();
    let mut first: Option<String> = None;
    for run in runs {
        let messages = fs::read_to_string(&run.log).unwrap_or_default();
        let status = if run.ok { "ok" } else { "FAILED" };
        let _ = writeln!(full, "# {status}: {}\n{messages}", run.command);
        if !run.ok && first.is_none() {
            first = Some(messages);
        }
    }
    let log = cat(&[out_dir, "/cxx-build.log"]);
    let kept = match fs::write(&log, full) {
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
    let lines = crate::text::lines(&messages);
    let (start, _) = first_error(&lines);
    let mut end = lines.len();
    if start + SHOWN_LINES < end {
        end = start + SHOWN_LINES;
    }
    let mut text = summary(compiler, &messages);
    for line in &lines[start..end] {
        text.push('\n');
        text.push_str(line);
    }
    if end < lines.len() {
        let _ = write!(
            text,
            "\n[... {} more lines of its output]",
            lines.len() - end
        );
    }
    text.push('\n');
    text.push_str(&kept);
    fail(&text)
}

/// A compiler that succeeded without writing its object (`-fsyntax-only`
/// or `-E` among the user's flags).
pub fn no_object(compiler: &Compiler, object: &str, command: &str) -> ! {
    let flags = user_flags_note(compiler);
    fail(&cat(&[
        &describe(compiler),
        " wrote no object file",
        &flags,
        ": it ended successfully, but ",
        object,
        " is not there (flags such as -fsyntax-only, -E or -M stop a compiler from writing one)\n",
        command,
    ]))
}

/// Where the first error starts, with the lines before it that say where
/// it is (the "In file included from" chain, "In function"), and its line;
/// `(0, 0)` when no line is an error.
pub fn first_error(lines: &[&str]) -> (usize, usize) {
    let mut at = 0;
    while at < lines.len() && !is_error_line(lines[at]) {
        at += 1;
    }
    if at == lines.len() {
        return (0, 0);
    }
    let mut start = at;
    while start > 0 && at - start < 10 {
        let line = lines[start - 1];
        let context = line.starts_with("In file included from")
            || line.trim_ascii_start().starts_with("from ")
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

/// The variable to name for another compiler.
fn compiler_var(compiler: &Compiler) -> &str {
    if compiler.origin == "PATH" || compiler.origin == "Visual Studio" {
        "CXX"
    } else {
        &compiler.origin
    }
}

fn user_flags_note(compiler: &Compiler) -> String {
    match &compiler.user_flags {
        Some((flags, var)) if !flags.trim_ascii().is_empty() => {
            cat(&[" with ", var, " `", flags.trim_ascii(), "`"])
        }
        _ => String::new(),
    }
}

/// The first line of a failure: what is wrong, and what to do about it.
pub fn summary(compiler: &Compiler, messages: &str) -> String {
    let found = describe(compiler);
    let var = compiler_var(compiler);
    if let Some((oldest, advice)) = minimum(&compiler.family) {
        if compiler.version < oldest {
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
    let mut rejects_std = false;
    for line in crate::text::lines(messages) {
        let rejected = has(line, "unrecognized")
            || has(line, "unknown")
            || has(line, "invalid")
            || has(line, "ignoring");
        rejects_std |= rejected && has(line, std_flag);
    }
    if rejects_std {
        return cat(&[
            "needs a C++20 compiler: ",
            &found,
            " does not know ",
            std_flag,
            "; install g++ 10, clang++ 10 or Visual Studio 2019 16.11 or later, or set ",
            var,
        ]);
    }
    let mut text = cat(&[
        "the C++ core did not compile with ",
        &found,
        &user_flags_note(compiler),
        ": check the error below; set ",
        var,
        " to another C++20 compiler, or report it with the full log",
    ]);
    // `CXX="g++ -DX='a b'"` reaches the compiler as `-DX='a` and `b'`.
    let mut quoted = match &compiler.user_flags {
        Some((flags, _)) => has_quote(flags) && !crate::vars::shell_escaped_flags(),
        None => false,
    };
    for arg in &compiler.args {
        quoted |= has_quote(arg);
    }
    if quoted {
        text.push_str(
            " (CXX and CXXFLAGS are split at blanks and their quotes are passed on as they are; \
             for an argument with a space, put it in CXXFLAGS in shell quotes and set \
             CC_SHELL_ESCAPED_FLAGS=1)",
        );
    }
    text
}

fn has_quote(text: &str) -> bool {
    has(text, "'") || has(text, "\"")
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::compiler::{Compiler, Family};

    #[test]
    fn first_error_keeps_the_lines_that_place_it() {
        let lines = [
            "x.cpp: In function 'void f()':",
            "warning: unused",
            "In file included from a.h:1,",
            "                 from x.cpp:2:",
            "b.h:3:1: error: boom",
            "b.h:4:1: error: again",
        ];
        assert_eq!(first_error(&lines), (2, 4));
        assert_eq!(first_error(&["x.cpp(3): error C2065: 'y'"]), (0, 0));
        assert_eq!(first_error(&["note: fine", "all well"]), (0, 0));
        assert_eq!(first_error(&["LINK : error D8016: bad"]), (0, 0));
        assert_eq!(first_error(&["ok", "x.cpp(3): error C2065: 'y'"]), (1, 1));
    }

    fn gxx(version: (usize, usize)) -> Compiler {
        let mut compiler = Compiler::new("g++", Vec::new(), "CXX");
        compiler.family = Family::Gcc;
        compiler.version = version;
        compiler
    }

    #[test]
    fn the_summary_says_what_is_wrong() {
        let old = summary(&gxx((9, 4)), "");
        assert_eq!(
            old,
            "needs a C++20 compiler: found g++ 9.4; install g++ 10 or later, or set CXX"
        );
        let std = summary(
            &gxx((12, 2)),
            "g++: error: unrecognized command-line option '-std=c++20'",
        );
        assert!(
            std.starts_with("needs a C++20 compiler: g++ 12.2 does not know -std=c++20"),
            "{std}"
        );
        let headers = summary(
            &gxx((12, 2)),
            "x.cpp:1:10: fatal error: new: No such file or directory",
        );
        // The core includes no standard header: a missing one is no
        // toolchain's fault, so it gets no advice about installing one.
        assert!(
            headers.starts_with("the C++ core did not compile with g++ 12.2: check"),
            "{headers}"
        );
        let mut quoted = gxx((12, 2));
        quoted.args = vec!["-DX='a".to_string(), "b'".to_string()];
        let error = "g++: error: b': No such file or directory";
        let text = summary(&quoted, error);
        assert!(
            text.starts_with("the C++ core did not compile with g++ 12.2: check"),
            "{text}"
        );
        assert!(text.contains("CC_SHELL_ESCAPED_FLAGS=1"), "{text}");
        let mut flagged = gxx((12, 2));
        flagged.user_flags = Some((" -Dx=y ".to_string(), "HOST_CXXFLAGS".to_string()));
        assert!(summary(&flagged, "").contains("with HOST_CXXFLAGS `-Dx=y`: check"));
    }
}
