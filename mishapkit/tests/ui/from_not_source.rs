// The field a conversion fills must be the source when another field is.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct FromBesideSource {
    #[from]
    first: std::io::Error,
    #[source]
    second: std::fmt::Error,
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let value = FromBesideSource { first: std::io::Error::other("a"), second: std::fmt::Error };
    let _ = format!("{}", value);
    takes(value);
}
