// A conversion can fill the source and a backtrace, nothing else.
use mishapkit::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct FromWithCode {
    #[from]
    source: std::io::Error,
    code: u32,
}

// The backtrace is the from field itself, so the other one is left unfilled.
#[derive(Error, Debug)]
#[error("read failed")]
pub struct FromIsBacktrace {
    #[from]
    #[backtrace]
    source: std::io::Error,
    other: Backtrace,
}

#[derive(Error, Debug)]
pub enum FromVariantWithLine {
    #[error("bad number on line {line}")]
    Parse {
        #[from]
        source: std::num::ParseIntError,
        trace: Backtrace,
        line: usize,
    },
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = FromWithCode { source: std::io::Error::other("a"), code: 1 };
    let _ = format!("{}", a);
    takes(a);
    let b = FromIsBacktrace { source: std::io::Error::other("b"), other: Backtrace::capture() };
    let _ = format!("{}", b);
    takes(b);
    let c = FromVariantWithLine::Parse {
        source: "x".parse::<u8>().unwrap_err(),
        trace: Backtrace::capture(),
        line: 3,
    };
    let _ = format!("{}", c);
    takes(c);
}
