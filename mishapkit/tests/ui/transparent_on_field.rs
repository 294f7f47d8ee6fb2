// Transparent describes the whole struct or variant, not a field.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct TransparentField {
    #[error(transparent)]
    cause: std::io::Error,
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let value = TransparentField { cause: std::io::Error::other("a") };
    let _ = format!("{}", value);
    takes(value);
}
