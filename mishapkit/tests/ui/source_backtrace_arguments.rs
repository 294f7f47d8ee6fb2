// `#[source]` and `#[backtrace]` take no arguments: a list is reported at its
// opening delimiter, a value at its `=`.
use mishapkit::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct SourceWithList {
    #[source(io)]
    cause: std::io::Error,
}

// The shape is checked before the repetition.
#[derive(Error, Debug)]
#[error("write failed")]
pub struct SourceListAfterBare {
    #[source]
    #[source[again]]
    cause: std::io::Error,
}

#[derive(Error, Debug)]
#[error("trace failed")]
pub struct BacktraceWithValue {
    #[backtrace = "full"]
    trace: Backtrace,
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = SourceWithList { cause: std::io::Error::other("a") };
    let _ = format!("{}", a);
    takes(a);
    let b = SourceListAfterBare { cause: std::io::Error::other("b") };
    let _ = format!("{}", b);
    takes(b);
    let c = BacktraceWithValue { trace: Backtrace::capture() };
    let _ = format!("{}", c);
    takes(c);
}
