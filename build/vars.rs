//! The variables the script reads: cargo's, and the user's tool variables in
//! their host forms, with the ways their values are split into arguments.

use crate::text::cat;
use std::env;

pub fn var(name: &str) -> Option<String> {
    env::var(name).ok()
}

pub fn required(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => crate::report::fail(&cat(&[
            name,
            " is not set: run this build script through cargo",
        ])),
    }
}

pub fn is_set_to(name: &str, value: &str) -> bool {
    var(name).as_deref() == Some(value)
}

/// The names a tool variable is read under, most specific first:
/// `CXX_x86_64-unknown-linux-gnu`, `CXX_x86_64_unknown_linux_gnu`,
/// `HOST_CXX`, `CXX`. Cross setups often set the plain form for their
/// target; the host forms win over it.
pub fn forms(name: &str, target: &str) -> [String; 4] {
    [
        cat(&[name, "_", target]),
        cat(&[name, "_", &replaced(target, '-', '_')]),
        cat(&["HOST_", name]),
        name.to_string(),
    ]
}

/// `text` with every `from` replaced by `to`. A loop: `str::replace` adds
/// 450 lines of LLVM IR to the script, which every clean build compiles.
pub fn replaced(text: &str, from: char, to: char) -> String {
    let mut out = String::with_capacity(text.len());
    for c in text.chars() {
        out.push(if c == from { to } else { c });
    }
    out
}

/// The first of a variable's forms that is set, and the form's name. An
/// empty value counts as unset unless `empty_counts` (an empty
/// `HOST_CXXFLAGS` means "no flags for the host").
pub fn host_var(name: &str, target: &str, empty_counts: bool) -> Option<(String, String)> {
    first_set(&forms(name, target), &|form| var(form), empty_counts)
}

pub fn first_set(
    forms: &[String],
    lookup: &dyn Fn(&str) -> Option<String>,
    empty_counts: bool,
) -> Option<(String, String)> {
    for form in forms {
        if let Some(value) = lookup(form) {
            if empty_counts || !value.trim_ascii().is_empty() {
                return Some((value, form.clone()));
            }
        }
    }
    None
}

/// A tool variable's program and the arguments it leads with. A value that
/// names an existing file is that file, spaces and all; any other is split
/// at blanks (`CXX="ccache g++"`), quotes included, as the `cc` crate does.
pub fn split_command(value: &str, names_a_file: bool) -> (String, Vec<String>) {
    let value = value.trim_ascii();
    if names_a_file {
        return (value.to_string(), Vec::new());
    }
    let mut program = String::new();
    let mut args = Vec::new();
    for word in crate::text::words(value) {
        if program.is_empty() {
            program = word.to_string();
        } else {
            args.push(word.to_string());
        }
    }
    (program, args)
}

/// Whether `CXXFLAGS` takes shell quoting: the `cc` crate's switch, so that
/// a setup written for it carries over.
pub fn shell_escaped_flags() -> bool {
    match var("CC_SHELL_ESCAPED_FLAGS") {
        Some(value) => !matches!(value.as_str(), "" | "0" | "false"),
        None => false,
    }
}

/// `CXXFLAGS` as arguments: split at blanks, or with `shell_escaped` as a
/// POSIX shell splits words (quotes and backslashes; no expansions).
pub fn split_flags(value: &str, shell_escaped: bool) -> Result<Vec<String>, &'static str> {
    let mut words = Vec::new();
    if !shell_escaped {
        for word in crate::text::words(value) {
            words.push(word.to_string());
        }
        return Ok(words);
    }
    let mut word = String::new();
    // Whether a word has begun: `''` is an empty argument.
    let mut started = false;
    let mut chars = value.chars();
    while let Some(c) = chars.next() {
        match c {
            ' ' | '\t' | '\n' | '\r' => {
                if started {
                    words.push(std::mem::take(&mut word));
                    started = false;
                }
            }
            '\'' => {
                started = true;
                loop {
                    match chars.next() {
                        Some('\'') => break,
                        Some(c) => word.push(c),
                        None => return Err("a ' is not closed"),
                    }
                }
            }
            '"' => {
                started = true;
                loop {
                    match chars.next() {
                        Some('"') => break,
                        Some('\\') => match chars.next() {
                            Some(c @ ('"' | '\\' | '$' | '`')) => word.push(c),
                            Some('\n') => {}
                            Some(c) => {
                                word.push('\\');
                                word.push(c);
                            }
                            None => return Err("a \" is not closed"),
                        },
                        Some(c) => word.push(c),
                        None => return Err("a \" is not closed"),
                    }
                }
            }
            '\\' => {
                started = true;
                match chars.next() {
                    Some('\n') => {}
                    Some(c) => word.push(c),
                    None => return Err("it ends in a \\"),
                }
            }
            c => {
                started = true;
                word.push(c);
            }
        }
    }
    if started {
        words.push(word);
    }
    Ok(words)
}

#[cfg(test)]
#[allow(clippy::type_complexity)]
mod tests {
    use super::*;

    #[test]
    fn host_forms_win_in_order_and_empty_counts_only_when_asked() {
        let forms = forms("CXX", "x86_64-unknown-linux-gnu");
        assert_eq!(
            forms,
            [
                "CXX_x86_64-unknown-linux-gnu",
                "CXX_x86_64_unknown_linux_gnu",
                "HOST_CXX",
                "CXX"
            ]
        );
        // set variables | empty_counts | expected (value, form)
        let cases: &[(&[(&str, &str)], bool, Option<(&str, &str)>)] = &[
            (
                &[("CXX", "g++"), ("HOST_CXX", "clang++")],
                false,
                Some(("clang++", "HOST_CXX")),
            ),
            (
                &[
                    ("CXX_x86_64_unknown_linux_gnu", "a"),
                    ("CXX_x86_64-unknown-linux-gnu", "b"),
                ],
                false,
                Some(("b", "CXX_x86_64-unknown-linux-gnu")),
            ),
            (
                &[("HOST_CXX", " "), ("CXX", "g++")],
                false,
                Some(("g++", "CXX")),
            ),
            (
                &[("HOST_CXX", ""), ("CXX", "g++")],
                true,
                Some(("", "HOST_CXX")),
            ),
            (&[], false, None),
        ];
        for (set, empty_counts, expected) in cases {
            let lookup = |name: &str| {
                set.iter()
                    .find(|(n, _)| *n == name)
                    .map(|(_, v)| (*v).to_string())
            };
            let found = first_set(&forms, &lookup, *empty_counts);
            let expected = expected.map(|(v, f)| (v.to_string(), f.to_string()));
            assert_eq!(found, expected, "{set:?}");
        }
    }

    #[test]
    fn a_command_is_one_file_or_words_at_blanks() {
        let cases: &[(&str, bool, &str, &[&str])] = &[
            ("ccache  g++ -m64", false, "ccache", &["g++", "-m64"]),
            (" /opt/my tools/g++ ", true, "/opt/my tools/g++", &[]),
            ("/opt/my tools/g++", false, "/opt/my", &["tools/g++"]),
            ("g++ -DX='a b'", false, "g++", &["-DX='a", "b'"]),
            ("", false, "", &[]),
        ];
        for (value, is_file, program, args) in cases {
            let (p, a) = split_command(value, *is_file);
            assert_eq!(
                (p.as_str(), a.iter().map(String::as_str).collect::<Vec<_>>()),
                (*program, args.to_vec()),
                "{value:?}"
            );
        }
    }

    #[test]
    fn flags_split_at_blanks_or_as_a_shell_splits_words() {
        let cases: &[(&str, bool, &[&str])] = &[
            ("  -O2\t-g  ", false, &["-O2", "-g"]),
            ("-DX='a b'", false, &["-DX='a", "b'"]),
            ("-DX='a b' -I\"/my dir\"", true, &["-DX=a b", "-I/my dir"]),
            (
                r#"a\ b "c\"d" 'e\f' '' x"#,
                true,
                &["a b", "c\"d", r"e\f", "", "x"],
            ),
            (r#""\$\x""#, true, &[r"$\x"]),
            ("", true, &[]),
        ];
        for (value, shell, expected) in cases {
            assert_eq!(
                split_flags(value, *shell).unwrap(),
                expected.to_vec(),
                "{value:?}"
            );
        }
        for bad in ["'open", "\"open", "end\\"] {
            assert!(split_flags(bad, true).is_err(), "{bad:?}");
        }
    }
}
