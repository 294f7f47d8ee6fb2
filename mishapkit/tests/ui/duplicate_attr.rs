// The same helper attribute twice on one field: the later one is reported.
use mishapkit::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct SourceTwice {
    #[source]
    #[source]
    cause: std::io::Error,
}

#[derive(Error, Debug)]
#[error("trace failed")]
pub struct BacktraceTwice {
    #[backtrace]
    #[backtrace]
    trace: Backtrace,
}

// Only bare `#[from]` counts; `#[from(other)]` is another tool's business.
#[derive(Error, Debug)]
#[error("convert failed")]
pub struct FromTwice {
    #[from]
    #[from(other)]
    #[from]
    cause: std::io::Error,
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = SourceTwice { cause: std::io::Error::other("a") };
    let _ = format!("{}", a);
    takes(a);
    let b = BacktraceTwice { trace: Backtrace::capture() };
    let _ = format!("{}", b);
    takes(b);
    let c = FromTwice { cause: std::io::Error::other("c") };
    let _ = format!("{}", c);
    takes(c);
}
