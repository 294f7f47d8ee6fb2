// A message belongs on the struct or the variant, not on one of its fields.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error("disk full")]
pub struct MessageOnField {
    #[error("free bytes")]
    free: u64,
}

#[derive(Error, Debug)]
pub enum MessageOnVariantField {
    #[error("disk full")]
    Full(#[error("free bytes")] u64),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = MessageOnField { free: 0 };
    let _ = format!("{}", a);
    takes(a);
    let b = MessageOnVariantField::Full(0);
    let _ = format!("{}", b);
    takes(b);
}
