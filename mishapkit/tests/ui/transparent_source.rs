// A transparent error's field is already its source.
use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct StructWithSource(#[source] std::io::Error);

#[derive(Error, Debug)]
pub enum VariantWithSource {
    #[error(transparent)]
    Read(#[source] std::io::Error),
}

fn takes(_: impl std::error::Error) {}

fn main() {
    let a = StructWithSource(std::io::Error::other("a"));
    let _ = format!("{}", a);
    takes(a);
    let b = VariantWithSource::Read(std::io::Error::other("b"));
    let _ = format!("{}", b);
    takes(b);
}
