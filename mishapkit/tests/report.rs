// The exact text of both forms of a report, on chains built by hand: no
// source, multi-line messages, numbers of two digits, and the limit that
// stops a chain which cycles or never ends.
#![deny(warnings)]

use mishapkit::{DynReport, Error, Report};
use std::error::Error as StdError;
use std::fmt::{self, Write as _};

// One error of a chain of any length, with any messages.
#[derive(Debug)]
struct Link {
    message: String,
    source: Option<Box<Link>>,
}

impl fmt::Display for Link {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.message)
    }
}

impl StdError for Link {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        self.source
            .as_deref()
            .map(|link| link as &(dyn StdError + 'static))
    }
}

fn chain<S: ToString>(messages: &[S]) -> Link {
    let (last, outer) = messages.split_last().expect("a chain has an error");
    outer.iter().rev().fold(
        Link {
            message: last.to_string(),
            source: None,
        },
        |source, message| Link {
            message: message.to_string(),
            source: Some(Box::new(source)),
        },
    )
}

fn numbered(count: usize) -> Vec<String> {
    (0..count).map(|n| format!("e{n}")).collect()
}

// An error that is its own source.
#[derive(Debug)]
struct Ouroboros;

impl fmt::Display for Ouroboros {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("again")
    }
}

impl StdError for Ouroboros {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        Some(self)
    }
}

// The numbered lines of the multi-line form for these sources.
fn causes<S: fmt::Display>(sources: &[S]) -> String {
    let mut lines = String::new();
    for (index, source) in sources.iter().enumerate() {
        write!(lines, "\n{index:>5}: {source}").unwrap();
    }
    lines
}

// Chains, with their one-line and multi-line forms.
type FormCase = (&'static [&'static str], &'static str, &'static str);

fn form_cases() -> &'static [FormCase] {
    &[
        (&["alone"], "alone", "alone"),
        (
            &["outer", "middle", "inner"],
            "outer: middle: inner",
            "outer\n\nCaused by:\n    0: middle\n    1: inner",
        ),
        // Further lines of a source's message go under its first line; empty
        // lines stay empty; the outer message is printed as it is.
        (
            &["outer\nsecond line", "a\nb\n\nc", "inner\n"],
            "outer\nsecond line: a\nb\n\nc: inner\n",
            "outer\nsecond line\n\nCaused by:\n    0: a\n       b\n\n       c\n    1: inner\n",
        ),
    ]
}

// `{}`, `{:#}`, `{:?}` and `{:#?}` of a report.
fn forms(report: &(impl fmt::Display + fmt::Debug)) -> [String; 4] {
    [
        report.to_string(),
        format!("{report:#}"),
        format!("{report:?}"),
        format!("{report:#?}"),
    ]
}

#[test]
fn both_forms() {
    for &(messages, one_line, multi_line) in form_cases() {
        let report = Report::new(chain(messages));
        let [display, alternate, debug, alternate_debug] = forms(&report);
        assert_eq!(display, one_line, "{messages:?}");
        assert_eq!(alternate, multi_line, "{messages:?}");
        assert_eq!(debug, multi_line, "{messages:?}");
        assert_eq!(alternate_debug, multi_line, "{messages:?}");
    }
}

// A boxed report prints every chain exactly as a typed one does, the limit
// on a cycle included.
#[test]
fn dyn_report_prints_as_report() {
    for &(messages, _, _) in form_cases() {
        let typed = forms(&Report::new(chain(messages)));
        assert_eq!(
            forms(&DynReport::new(chain(messages))),
            typed,
            "{messages:?}"
        );
        let boxed: Box<dyn StdError + Send + Sync> = Box::new(chain(messages));
        assert_eq!(forms(&DynReport::from(boxed)), typed, "{messages:?}");
    }
    let long = numbered(70);
    assert_eq!(
        forms(&DynReport::new(chain(&long))),
        forms(&Report::new(chain(&long)))
    );
    assert_eq!(
        forms(&DynReport::new(Ouroboros)),
        forms(&Report::new(Ouroboros))
    );
}

#[test]
fn numbers_are_right_aligned() {
    let report = Report::new(chain(&numbered(12)));
    let lines: Vec<String> = format!("{report:#}").lines().map(String::from).collect();
    assert_eq!(lines[3], "    0: e1");
    assert_eq!(lines[11], "    8: e9");
    assert_eq!(lines[12], "    9: e10");
    assert_eq!(lines[13], "   10: e11");
    assert_eq!(lines.len(), 14);
}

// 64 sources are printed in full; a 65th is not, and the report says so.
#[test]
fn stops_after_64_sources() {
    let messages = numbered(65);
    let one_line = messages.join(": ");
    let multi_line = format!("e0\n\nCaused by:{}", causes(&messages[1..]));
    let report = Report::new(chain(&messages));
    assert_eq!(report.to_string(), one_line);
    assert_eq!(format!("{report:#}"), multi_line);

    let mut longer = messages;
    longer.push("e65".into());
    let report = Report::new(chain(&longer));
    assert_eq!(
        report.to_string(),
        format!("{one_line}: ... (stopped after 64 sources)")
    );
    assert_eq!(
        format!("{report:#}"),
        format!("{multi_line}\n    ... (stopped after 64 sources)")
    );
}

#[test]
fn an_error_that_is_its_own_source() {
    let report = Report::new(Ouroboros);
    let again = vec!["again"; 64];
    assert_eq!(
        report.to_string(),
        format!(
            "again: {}: ... (stopped after 64 sources)",
            again.join(": ")
        )
    );
    assert_eq!(
        format!("{report:#}"),
        format!(
            "again\n\nCaused by:{}\n    ... (stopped after 64 sources)",
            causes(&again)
        )
    );
}

#[derive(Error, Debug)]
#[error("cannot parse the port")]
struct PortError(#[from] std::num::ParseIntError);

fn port(text: &str) -> Result<u16, PortError> {
    Ok(text.parse::<u16>()?)
}

// `?` wraps the error; the report gives it back.
#[test]
fn question_mark_wraps_and_the_error_comes_back() {
    fn run(text: &str) -> Result<u16, Report<PortError>> {
        Ok(port(text)?)
    }
    assert_eq!(run("8080").ok(), Some(8080));
    let report = run("http").unwrap_err();
    assert_eq!(
        report.to_string(),
        "cannot parse the port: invalid digit found in string"
    );
    assert_eq!(report.inner().0, "http".parse::<u16>().unwrap_err());
    let PortError(cause) = report.into_inner();
    assert_eq!(cause.to_string(), "invalid digit found in string");
}

// `?` boxes an error of any type, a box, and a message into a `DynReport`,
// which gives each back.
#[test]
fn question_mark_boxes_every_kind_of_error() {
    fn run(step: &str) -> Result<u16, DynReport> {
        match step {
            "derived" => Ok(port("http")?),
            "std" => Ok("-1".parse::<u16>()?),
            "boxed" => {
                let boxed: Result<u16, Box<dyn StdError + Send + Sync>> =
                    Err(chain(&["a", "b"]).into());
                Ok(boxed?)
            }
            "string" => Err(format!("no {step}"))?,
            "str" => Err("no port")?,
            _ => Ok(8080),
        }
    }
    assert_eq!(run("none").ok(), Some(8080));
    let cases = [
        (
            "derived",
            "cannot parse the port: invalid digit found in string",
        ),
        ("std", "invalid digit found in string"),
        ("boxed", "a: b"),
        ("string", "no string"),
        ("str", "no port"),
    ];
    for (step, text) in cases {
        assert_eq!(run(step).unwrap_err().to_string(), text, "{step}");
    }

    let report = run("derived").unwrap_err();
    let error = report.inner().downcast_ref::<PortError>();
    assert_eq!(error.map(|e| e.0.clone()), "http".parse::<u16>().err());
    let boxed = run("boxed").unwrap_err().into_inner();
    assert_eq!(
        boxed.downcast_ref::<Link>().map(|l| l.message.as_str()),
        Some("a")
    );
}
