// `#[error(transparent)]` once, and with nothing after the keyword.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent)]
pub struct TransparentTwice(std::io::Error);

#[derive(Error, Debug)]
#[error(transparent, "disk full")]
pub struct TransparentWithMessage(std::io::Error);

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = TransparentTwice(std::io::Error::other("a"));
    let _ = format!("{}", a);
    takes(a);
    let b = TransparentWithMessage(std::io::Error::other("b"));
    let _ = format!("{}", b);
    takes(b);
}
