// A message starts with a string literal.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error(disk_full)]
pub struct IdentifierMessage;

// A group is reported at its opening delimiter.
#[derive(Error, Debug)]
#[error(("disk full"))]
pub struct ParenthesizedMessage;

#[derive(Error, Debug)]
#[error()]
pub struct EmptyMessage;

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = format!("{}", IdentifierMessage);
    takes(IdentifierMessage);
    let _ = format!("{}", ParenthesizedMessage);
    takes(ParenthesizedMessage);
    let _ = format!("{}", EmptyMessage);
    takes(EmptyMessage);
}
