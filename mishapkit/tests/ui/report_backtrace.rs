// run-fail
// rustc-bootstrap
//
// With generic member access, the multi-line form ends with the captured
// backtrace provided deepest in the chain, even below a source that does not
// pass the request on, and the outer error's own loses to it. Stdout shows
// that a backtrace which was not captured is left out, that the one-line form
// has none, and which backtrace the multi-line form printed.
#![feature(error_generic_member_access)]
#![deny(warnings)]

use mishapkit::{Error, Report};
use std::backtrace::Backtrace;
use std::error::Request;
use std::fmt;

#[derive(Error, Debug)]
#[error("cannot read the index")]
pub struct ReadError {
    #[from]
    source: std::io::Error,
    backtrace: Backtrace,
}

// Written by hand, with no `provide`: a request stops here.
#[derive(Debug)]
pub struct LoadError(ReadError);

impl fmt::Display for LoadError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("cannot load the index")
    }
}

impl std::error::Error for LoadError {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        Some(&self.0)
    }
}

#[derive(Error, Debug)]
#[error("cannot start")]
pub struct StartError {
    #[from]
    source: LoadError,
    backtrace: Backtrace,
}

// Provides a backtrace that was never captured.
#[derive(Debug)]
pub struct Uncaptured(Backtrace);

impl fmt::Display for Uncaptured {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("uncaptured")
    }
}

impl std::error::Error for Uncaptured {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Backtrace>(&self.0);
    }
}

fn main() -> Result<(), Report<StartError>> {
    let uncaptured = Report::new(Uncaptured(Backtrace::disabled()));
    println!("{uncaptured:?}");
    let read = ReadError::from(std::io::Error::other("truncated"));
    let report = Report::new(StartError::from(LoadError(read)));
    println!("{report}");
    let text = format!("{report:?}");
    let deepest = report.inner().source.0.backtrace.to_string();
    let outer = report.inner().backtrace.to_string();
    assert_ne!(deepest, outer);
    println!(
        "ends with the deepest backtrace: {}",
        text.ends_with(deepest.trim_end_matches('\n'))
    );
    Err(report)
}
