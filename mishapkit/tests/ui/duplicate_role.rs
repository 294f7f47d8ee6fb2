// One source, one backtrace and one from field per struct or variant: the
// attribute on the later field is reported.
use mishapkit::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("two sources")]
pub struct TwoSources {
    #[source]
    first: std::io::Error,
    #[source]
    second: std::fmt::Error,
}

#[derive(Error, Debug)]
#[error("two traces")]
pub struct TwoBacktraces {
    #[backtrace]
    first: Backtrace,
    #[backtrace]
    second: Backtrace,
}

#[derive(Error, Debug)]
pub enum TwoFroms {
    #[error("two conversions")]
    Both(#[from] std::io::Error, #[from] std::fmt::Error),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = TwoSources { first: std::io::Error::other("a"), second: std::fmt::Error };
    let _ = format!("{}", a);
    takes(a);
    let b = TwoBacktraces { first: Backtrace::capture(), second: Backtrace::capture() };
    let _ = format!("{}", b);
    takes(b);
    let c = TwoFroms::Both(std::io::Error::other("c"), std::fmt::Error);
    let _ = format!("{}", c);
    takes(c);
}
