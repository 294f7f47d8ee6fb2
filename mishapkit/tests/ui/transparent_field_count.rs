// Transparent forwards to exactly one field. A struct is reported at the
// attribute, a variant as a whole.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct NoField;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TwoFields(std::io::Error, u32);

#[derive(Error, Debug)]
pub enum VariantWithTwoFields {
    #[error(transparent)]
    Read(std::io::Error, u32),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let _ = format!("{}", NoField);
    takes(NoField);
    let a = TwoFields(std::io::Error::other("a"), 1);
    let _ = format!("{}", a);
    takes(a);
    let b = VariantWithTwoFields::Read(std::io::Error::other("b"), 2);
    let _ = format!("{}", b);
    takes(b);
}
