// `#[from]`, `#[source]` and `#[backtrace]` belong on a field, not on a
// struct, an enum or a variant.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("read failed")]
#[from]
pub struct FromOnStruct(std::io::Error);

#[derive(Error, Debug)]
#[source]
pub enum SourceOnEnum {
    #[error("read failed")]
    Read(std::io::Error),
}

#[derive(Error, Debug)]
pub enum BacktraceOnVariant {
    #[error("read failed")]
    #[backtrace]
    Read(std::io::Error),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = FromOnStruct(std::io::Error::other("a"));
    let _ = format!("{}", a);
    takes(a);
    let b = SourceOnEnum::Read(std::io::Error::other("b"));
    let _ = format!("{}", b);
    takes(b);
    let c = BacktraceOnVariant::Read(std::io::Error::other("c"));
    let _ = format!("{}", c);
    takes(c);
}
